# Random selection and the timed camera selector; the allocation count shows picking is free of heap use.
lumivale_test(scene_selection_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/scene_selection_test.cpp ${CMAKE_SOURCE_DIR}/tests/engine/render/counting_new.cpp
  LIBS engine_scene engine_tuning lumivale_scenefixture)
