# Geometry objects beyond drawing: queries, vertex frames, copies and clones, normal recomputation,
# render-time records.
lumivale_test(scene_geometry_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/geom_queries_test.cpp ${CMAKE_CURRENT_LIST_DIR}/mesh_frames_test.cpp ${CMAKE_CURRENT_LIST_DIR}/geom_clone_test.cpp ${CMAKE_CURRENT_LIST_DIR}/mesh_extras_test.cpp ${CMAKE_CURRENT_LIST_DIR}/scene_material_tuning_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/geom_render_time_test.cpp
  LIBS engine_scene engine_tuning lumivale_scenefixture)
