# The tray's commands in process, headless: the sound switch, Stop and Start and what they mute.
lumivale_test(player_wallpaper_tray_commands_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tray_commands_test.cpp
  LIBS player_scene)
