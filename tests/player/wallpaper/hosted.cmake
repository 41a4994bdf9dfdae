# The wallpaper hosted behind the desktop icons: headless "/w" players in the desktop model, found the
# way the settings program finds them.
lumivale_player_test(player_wallpaper_hosted_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/hosted_test.cpp
  LIBS settings_app engine_core platform_win32)
