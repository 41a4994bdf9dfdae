# The units' scripting layer on real sandboxed states over small scenes built in the tests.
set(SCRIPTING_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/binding_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wrappers_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/controller_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hostile_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/units_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/unit_operations_test.cpp)
lumivale_test(scripting_test SOURCES ${SCRIPTING_TEST_SOURCES}
  LIBS engine_scripting engine_tuning lumivale_scenefixture)

# The same tests under AddressSanitizer with its leak check and the undefined-behaviour checks (float
# to integer conversions included), any finding fatal: the scripting and sandbox sources are built
# again with them.
pkg_check_modules(SCRIPTING_LUA REQUIRED IMPORTED_TARGET lua5.2)
find_package(Boost REQUIRED)
add_library(engine_scripting_asan STATIC ${ENGINE_SCRIPTING_SOURCES} ${ENGINE_CORE_LUA_SOURCES})
target_include_directories(engine_scripting_asan PUBLIC ${CMAKE_SOURCE_DIR})
# luabind keeps its 16-byte-aligned instance records in Lua's 8-byte-aligned userdata: the alignment
# check stays off.
set(SCRIPTING_SANITIZE -fsanitize=address,undefined,float-cast-overflow -fno-sanitize=alignment
    -fno-sanitize-recover=all)
target_compile_options(engine_scripting_asan PRIVATE ${SCRIPTING_SANITIZE} -fno-omit-frame-pointer)
target_link_libraries(engine_scripting_asan PUBLIC ${ENGINE_SCRIPTING_LIBS})
lumivale_test(scripting_asan_test SOURCES ${SCRIPTING_TEST_SOURCES}
  LIBS engine_scripting_asan engine_tuning lumivale_scenefixture)
target_compile_options(scripting_asan_test PRIVATE ${SCRIPTING_SANITIZE} -fno-omit-frame-pointer)
target_link_options(scripting_asan_test PRIVATE ${SCRIPTING_SANITIZE})

# The shipped unit scripts, embedded as the player embeds them.
lumivale_test(scripting_scripts_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/scripts_test.cpp
  LIBS engine_scripting engine_tuning lumivale_scenefixture
  MANIFEST ${CMAKE_CURRENT_LIST_DIR}/scripts.manifest)
