# The dialog layer on the headless back end: templates, modal dialogs, controls and their
# notifications, the driver and the dialog script, the open-file dialog.
lumivale_test(platform_dialog_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dialog_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/controls_test.cpp
  LIBS platform_win32
  MANIFEST ${CMAKE_CURRENT_LIST_DIR}/dialog_resources.manifest)
# The GTK view under Xvfb (starts itself under xvfb-run).
if(TARGET PkgConfig::LUMIVALE_X11)
  lumivale_test(platform_dialog_x11_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/dialog_x11_test.cpp
    LIBS platform_win32 PkgConfig::LUMIVALE_X11 PkgConfig::LUMIVALE_GTK3
    MANIFEST ${CMAKE_CURRENT_LIST_DIR}/dialog_resources.manifest)
endif()
