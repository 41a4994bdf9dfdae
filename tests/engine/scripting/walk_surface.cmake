# The walk surface, node nets and paths, alone and (with the sanitizer build of the scripting
# sources from scripting.cmake) under AddressSanitizer.
set(WALK_SURFACE_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/walk_surface_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/node_net_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/path_test.cpp)
lumivale_test(walk_surface_test SOURCES ${WALK_SURFACE_TEST_SOURCES}
  LIBS engine_scripting engine_tuning lumivale_scenefixture)
lumivale_test(walk_surface_asan_test SOURCES ${WALK_SURFACE_TEST_SOURCES}
  LIBS engine_scripting_asan engine_tuning lumivale_scenefixture)
target_compile_options(walk_surface_asan_test PRIVATE ${SCRIPTING_SANITIZE} -fno-omit-frame-pointer)
target_link_options(walk_surface_asan_test PRIVATE ${SCRIPTING_SANITIZE})
