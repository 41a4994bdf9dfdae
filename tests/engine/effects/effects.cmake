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

# Broken effect texts under AddressSanitizer: the effect sources are built again with it.
pkg_check_modules(EFFECTS_ASAN_LUA REQUIRED IMPORTED_TARGET lua5.2)
pkg_check_modules(EFFECTS_ASAN_TINYXML REQUIRED IMPORTED_TARGET tinyxml)
pkg_check_modules(EFFECTS_ASAN_PUGIXML REQUIRED IMPORTED_TARGET pugixml)
if(NOT TARGET nlohmann_json::nlohmann_json)
  find_package(nlohmann_json REQUIRED)
endif()
file(GLOB LUMIVALE_EFFECTS_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/engine/effects/*.cpp)
# The sandbox comes built with the same sanitizer from tests/engine/core/lua.
add_library(engine_effects_asan STATIC ${LUMIVALE_EFFECTS_SOURCES} ${CMAKE_SOURCE_DIR}/engine/core/XmlTextCheck.cpp)
target_include_directories(engine_effects_asan PUBLIC ${CMAKE_SOURCE_DIR})
lumivale_regex_source(${CMAKE_SOURCE_DIR}/engine/effects/EffectManager.cpp)
target_compile_options(engine_effects_asan PRIVATE -fsanitize=address -fno-omit-frame-pointer)
target_link_libraries(engine_effects_asan PUBLIC engine_core_lua_asan engine_render engine_debug engine_tuning platform_d3dx9
                      PkgConfig::EFFECTS_ASAN_TINYXML PkgConfig::EFFECTS_ASAN_PUGIXML nlohmann_json::nlohmann_json
                      PkgConfig::EFFECTS_ASAN_LUA)
lumivale_test(effects_broken_files_asan_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/effects_broken_files_test.cpp
  LIBS engine_effects_asan)
target_compile_options(effects_broken_files_asan_test PRIVATE -fsanitize=address -fno-omit-frame-pointer)
target_link_options(effects_broken_files_asan_test PRIVATE -fsanitize=address)
target_compile_definitions(effects_broken_files_asan_test PRIVATE
  LUMIVALE_EFFECTS_DIR="${CMAKE_SOURCE_DIR}/player/resources/effects")
# The Lua tests (hostile blocks among them) under AddressSanitizer.
lumivale_test(effects_lua_asan_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/effects_lua_test.cpp LIBS engine_effects_asan)
target_compile_options(effects_lua_asan_test PRIVATE -fsanitize=address -fno-omit-frame-pointer)
target_link_options(effects_lua_asan_test PRIVATE -fsanitize=address)
lumivale_test(effects_post_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/effects_post_test.cpp LIBS engine_effects
  MANIFEST ${CMAKE_CURRENT_LIST_DIR}/library.manifest)

# The shipped effects through the OpenGL back end (skipped where no gl context can be made).
lumivale_test(effects_gl_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/effects_gl_test.cpp LIBS engine_effects
  MANIFEST ${CMAKE_CURRENT_LIST_DIR}/library.manifest)
