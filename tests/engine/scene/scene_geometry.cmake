# Geometry objects beyond drawing: queries, vertex frames, copies and clones, normal recomputation.
lumivale_test(scene_geometry_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/geom_queries_test.cpp
  LIBS engine_scene engine_tuning lumivale_scenefixture)
