# The "/w" player on X11 under xvfb-run without a window manager (gl): the picture behind every window.
lumivale_player_test(player_wallpaper_x11_test X11
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/x11_desktop_test.cpp
  LIBS engine_core platform_win32)
target_compile_definitions(player_wallpaper_x11_test PRIVATE LUMIVALE_PROOF_DIR="${CMAKE_BINARY_DIR}/proof/wallpaper")
