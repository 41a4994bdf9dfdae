# The running wallpaper's control in process, headless: Start and Stop, the sound settings, the watch.
lumivale_test(player_wallpaper_control_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/control_test.cpp
  LIBS player_scene)
