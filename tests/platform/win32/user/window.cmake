# The window layer: the window table and classes, message queues and input on the headless back end,
# windows and messages between processes, monitors, message boxes, and the X11 back end under Xvfb.
lumivale_test(platform_window_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/message_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/monitors_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/msgbox_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/edid_test.cpp
  LIBS platform_win32)
# Starts itself as the other process.
lumivale_test(platform_window_process_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cross_process_test.cpp
  LIBS platform_win32)
if(TARGET PkgConfig::LUMIVALE_X11)
  lumivale_test(platform_window_x11_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/x11_test.cpp
    LIBS platform_win32 PkgConfig::LUMIVALE_X11)
  lumivale_test(platform_edid_x11_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/edid_x11_test.cpp
    LIBS platform_win32 PkgConfig::LUMIVALE_X11)
endif()
# The desktop model between processes (starts itself as the other process).
lumivale_test(platform_desktop_model_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/desktop_model_test.cpp
  LIBS platform_win32)
