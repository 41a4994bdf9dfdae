# The player as a process (needs the player folder: the program and its "lumivale.sss"); the usage hits
# go to the loopback HTTPS server of the WinINet tests.
set(_wininet_tests ${CMAKE_SOURCE_DIR}/tests/platform/wininet)
lumivale_test(player_process_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/player_process_test.cpp ${_wininet_tests}/loopback_https.cpp
  LIBS engine_core platform_win32)
target_compile_definitions(player_process_test PRIVATE
  LUMIVALE_PLAYER_EXE="${LUMIVALE_PLAYER_DIR}/Lumivale 3D Screensaver.exe"
  LUMIVALE_HTTPS_SERVER_SCRIPT="${_wininet_tests}/https_server.py")
add_dependencies(player_process_test player)
# The player on X11 under xvfb-run (two RandR monitors, black screens).
if(TARGET PkgConfig::LUMIVALE_X11)
  lumivale_test(player_x11_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/player_x11_test.cpp
    LIBS engine_core platform_win32 PkgConfig::LUMIVALE_X11)
  target_compile_definitions(player_x11_test PRIVATE
    LUMIVALE_PLAYER_EXE="${LUMIVALE_PLAYER_DIR}/Lumivale 3D Screensaver.exe")
  add_dependencies(player_x11_test player)
endif()
