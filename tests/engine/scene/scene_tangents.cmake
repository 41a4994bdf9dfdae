# Tangent frames: the mesh mender, the tangent and bone streams, the tangent cache.
lumivale_test(scene_tangents_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tangents_test.cpp
  LIBS engine_scene engine_tuning lumivale_scenefixture)
