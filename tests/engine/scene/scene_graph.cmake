# Nodes, cameras, lights, the render queue and the scene container.
lumivale_test(scene_graph_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/object_test.cpp ${CMAKE_CURRENT_LIST_DIR}/camera_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/light_queue_test.cpp ${CMAKE_CURRENT_LIST_DIR}/light_variables_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/scene_test.cpp
  LIBS engine_scene engine_tuning lumivale_scenefixture)

# Meshes, geometry objects and their parts.
lumivale_test(scene_mesh_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mesh_test.cpp
  LIBS engine_scene engine_tuning lumivale_scenefixture)
