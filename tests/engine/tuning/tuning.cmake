# Tuning parameters. The luabind test links Lua and luabind itself; engine_tuning does not.
lumivale_test(tuning_test
  SOURCES tree_test.cpp text_test.cpp files_test.cpp access_test.cpp editor_test.cpp
  LIBS engine_tuning)

# The resource lookup of LoadDefaults: with a fixture embedded, with nothing embedded, with the
# player's own text.
lumivale_test(tuning_resource_test SOURCES resource_test.cpp LIBS engine_tuning
  MANIFEST ${CMAKE_CURRENT_LIST_DIR}/fixtures/controlfile.manifest)
lumivale_test(tuning_noresource_test SOURCES noresource_test.cpp LIBS engine_tuning)
lumivale_test(tuning_content_test SOURCES content_test.cpp LIBS engine_tuning
  MANIFEST ${CMAKE_CURRENT_LIST_DIR}/content.manifest)

pkg_check_modules(TUNING_LUA REQUIRED IMPORTED_TARGET lua5.2)
find_library(TUNING_LUABIND_LIBRARY luabind REQUIRED)
lumivale_test(tuning_luabind_test SOURCES luabind_test.cpp
  LIBS engine_tuning ${TUNING_LUABIND_LIBRARY} PkgConfig::TUNING_LUA)
