# Skinning on the processor.
lumivale_test(scene_skinning_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/skinning_test.cpp
  LIBS engine_scene engine_tuning lumivale_scenefixture)
