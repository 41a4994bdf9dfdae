# Scene files read through the storage: parsing, loading, linking and broken files.
lumivale_test(scene_files_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/scene_file_test.cpp
  LIBS engine_scene engine_tuning lumivale_scenefixture)
