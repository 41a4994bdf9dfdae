# The wallpaper's tray icon and menu with a headless player process (overlay mode on the DirectDraw
# answers): the icon, the menu's items, the commands chosen through "menu.answer", autorun.
lumivale_player_test(player_wallpaper_tray_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tray_test.cpp
  LIBS engine_core platform_win32)
