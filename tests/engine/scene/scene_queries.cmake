# Geometric queries of the scene graph: triangle against box; the mesh ray test, export and debug picture.
lumivale_test(scene_queries_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/scene_queries_test.cpp ${CMAKE_CURRENT_LIST_DIR}/mesh_queries_test.cpp
  LIBS engine_scene engine_tuning lumivale_scenefixture)
