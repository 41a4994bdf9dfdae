# A scene file drawn with the shipped effect library embedded.
lumivale_test(scene_render_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/scene_render_test.cpp
  LIBS engine_scene engine_tuning lumivale_scenefixture
  MANIFEST ${CMAKE_SOURCE_DIR}/tests/engine/effects/library.manifest)
