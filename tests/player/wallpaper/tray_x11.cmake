# The "/w" player's tray icon and menu on X11 under xvfb-run, with a stand-in XEmbed tray; clicks and
# keys through XTest. The menu as shown goes to build/proof/tray/.
lumivale_player_test(player_wallpaper_tray_x11_test X11
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tray_x11_test.cpp
  LIBS engine_core platform_win32)
if(TARGET player_wallpaper_tray_x11_test)
  if(NOT TARGET PkgConfig::LUMIVALE_XTST)
    pkg_check_modules(LUMIVALE_XTST REQUIRED IMPORTED_TARGET GLOBAL xtst)
  endif()
  target_link_libraries(player_wallpaper_tray_x11_test PRIVATE PkgConfig::LUMIVALE_XTST)
  target_compile_definitions(player_wallpaper_tray_x11_test PRIVATE LUMIVALE_PROOF_DIR="${CMAKE_BINARY_DIR}/proof/tray")
endif()
