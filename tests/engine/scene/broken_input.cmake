# Broken scene files under AddressSanitizer: the scene sources are built again with it, into one
# executable that holds the only copy of the scene code (no library it links links the scene).
find_package(Protobuf REQUIRED)
if(NOT TARGET nlohmann_json::nlohmann_json)
  find_package(nlohmann_json REQUIRED)
endif()
add_library(engine_scene_asan STATIC ${ENGINE_SCENE_SOURCES})
target_include_directories(engine_scene_asan PUBLIC ${CMAKE_SOURCE_DIR})
lumivale_regex_source(${CMAKE_SOURCE_DIR}/engine/scene/NamePattern.cpp)
target_compile_options(engine_scene_asan PRIVATE -fsanitize=address -fno-omit-frame-pointer)
target_link_libraries(engine_scene_asan PUBLIC engine_effects engine_debug engine_render engine_core platform_d3d9
                      platform_d3dx9 engine_scenepack protobuf::libprotobuf nlohmann_json::nlohmann_json)
lumivale_test(scene_broken_files_asan_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/broken_input_test.cpp ${CMAKE_CURRENT_LIST_DIR}/broken_camera_states_test.cpp
  LIBS engine_scene_asan engine_tuning lumivale_scenefixture)
target_compile_options(scene_broken_files_asan_test PRIVATE -fsanitize=address -fno-omit-frame-pointer)
target_link_options(scene_broken_files_asan_test PRIVATE -fsanitize=address)
