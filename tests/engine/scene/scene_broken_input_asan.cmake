# Tangent frames, skinning, animation, mesh queries and render-time records again under
# AddressSanitizer, over the scene sources built with it (broken_input.cmake): broken caches, meshes,
# bone lists and script arguments must stay inside their buffers, and the process-wide list of
# render-time records leaves no leak at exit. Test names carry the prefix "asan.".
pkg_check_modules(SCENE_ASAN_LUA REQUIRED IMPORTED_TARGET lua5.2)
add_executable(scene_broken_input_asan_test
  ${CMAKE_CURRENT_LIST_DIR}/tangents_test.cpp ${CMAKE_CURRENT_LIST_DIR}/skinning_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/animation_test.cpp ${CMAKE_CURRENT_LIST_DIR}/mesh_queries_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/geom_render_time_test.cpp)
lumivale_test_code(scene_broken_input_asan_test)
target_link_libraries(scene_broken_input_asan_test PRIVATE engine_scene_asan engine_tuning lumivale_scenefixture
  PkgConfig::SCENE_ASAN_LUA lumivale_testmain GTest::gtest GTest::gmock Threads::Threads)
target_include_directories(scene_broken_input_asan_test PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
target_compile_options(scene_broken_input_asan_test PRIVATE -fsanitize=address -fno-omit-frame-pointer)
target_link_options(scene_broken_input_asan_test PRIVATE -fsanitize=address)
gtest_discover_tests(scene_broken_input_asan_test TEST_PREFIX "asan." DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                     PROPERTIES TIMEOUT 300)
