# The "/w" player on X11 under xvfb-run; clicks and keys through XTest. "tray": its tray icon and menu
# with a stand-in XEmbed tray (the menu as shown goes to build/proof/tray/). "desktops": the wallpaper
# and the icon on real desktop programs from Debian (openbox, xcompmgr, trayer, xlogo), each row under
# its own xvfb-run (the screens go to build/proof/desktops/).
foreach(row tray desktops)
  lumivale_player_test(player_wallpaper_${row}_x11_test X11
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/${row}_x11_test.cpp
    LIBS engine_core platform_win32)
  if(TARGET player_wallpaper_${row}_x11_test)
    if(NOT TARGET PkgConfig::LUMIVALE_XTST)
      pkg_check_modules(LUMIVALE_XTST REQUIRED IMPORTED_TARGET GLOBAL xtst)
    endif()
    target_link_libraries(player_wallpaper_${row}_x11_test PRIVATE PkgConfig::LUMIVALE_XTST)
    target_compile_definitions(player_wallpaper_${row}_x11_test PRIVATE
      LUMIVALE_PROOF_DIR="${CMAKE_BINARY_DIR}/proof/${row}")
  endif()
endforeach()
