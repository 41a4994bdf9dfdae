# Scene files read through the storage: parsing, loading, linking and broken files.
lumivale_test(scene_files_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/scene_file_test.cpp
  LIBS engine_scene engine_tuning lumivale_scenefixture)

# The scene dump tool run on a fixture.
lumivale_test(scenedump_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/scenedump_test.cpp LIBS lumivale_scenefixture)
target_compile_definitions(scenedump_test PRIVATE SCENEDUMP="$<TARGET_FILE:scenedump>")
add_dependencies(scenedump_test scenedump)
