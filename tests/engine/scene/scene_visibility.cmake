# The visibility aids: the static-object octree, the occluders and frustum clipping of meshes.
lumivale_test(scene_visibility_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/scene_visibility_test.cpp ${CMAKE_CURRENT_LIST_DIR}/frustum_clipping_test.cpp
  LIBS engine_scene engine_tuning lumivale_scenefixture)
