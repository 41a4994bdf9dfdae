# The wallpaper hosted behind the desktop icons: headless "/w" players in the desktop model, found the
# way the settings program finds them, told by its scripted OK to read their settings again.
lumivale_player_test(player_wallpaper_hosted_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/hosted_test.cpp
  LIBS settings_app engine_core platform_win32)
target_compile_definitions(player_wallpaper_hosted_test PRIVATE
  LUMIVALE_SETTINGS_EXE="${CMAKE_BINARY_DIR}/Lumivale/Lumivale 3D Screensaver.scr")
add_dependencies(player_wallpaper_hosted_test settings)
