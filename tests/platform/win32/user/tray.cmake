# The tray icon and popup menus on the X11 back end under xvfb-run, with stand-in XEmbed trays; clicks
# and keys through XTest.
if(TARGET PkgConfig::LUMIVALE_X11)
  if(NOT TARGET PkgConfig::LUMIVALE_XTST)
    pkg_check_modules(LUMIVALE_XTST REQUIRED IMPORTED_TARGET GLOBAL xtst)
  endif()
  lumivale_test(platform_tray_x11_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tray_x11_test.cpp
    LIBS platform_win32 PkgConfig::LUMIVALE_X11 PkgConfig::LUMIVALE_XTST)
endif()
