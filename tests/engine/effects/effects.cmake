# Effect model, reader, Lua meta effects, manager and materials on the null back end.
lumivale_test(effects_model_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/effects_model_test.cpp ${CMAKE_SOURCE_DIR}/tests/engine/render/counting_new.cpp
  LIBS engine_effects)
lumivale_test(effects_reader_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/effects_reader_test.cpp LIBS engine_effects)
lumivale_test(effects_lua_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/effects_lua_test.cpp LIBS engine_effects)
lumivale_test(effects_manager_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/effects_manager_test.cpp LIBS engine_effects)
lumivale_test(effects_library_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/effects_library_test.cpp LIBS engine_effects
  MANIFEST ${CMAKE_CURRENT_LIST_DIR}/library.manifest)
lumivale_test(effects_material_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/effects_material_test.cpp ${CMAKE_SOURCE_DIR}/tests/engine/render/counting_new.cpp
  LIBS engine_effects)
