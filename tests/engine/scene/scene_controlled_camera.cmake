# The free and orbit cameras over the platform's keys, cursor, mouse and timers.
lumivale_test(scene_controlled_camera_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/scene_controlled_camera_test.cpp
  LIBS engine_scene engine_tuning lumivale_scenefixture)
