# A test of the built player as a process: LUMIVALE_PLAYER_EXE names the program, built first. X11:
# linked with the X11 libraries, and left out where they are missing. (The scene folder's tests use it
# too: this folder's list is read before its subfolders'.)
function(lumivale_player_test name)
  cmake_parse_arguments(P "X11" "" "SOURCES;LIBS" ${ARGN})
  if(P_X11)
    if(NOT TARGET PkgConfig::LUMIVALE_X11)
      return()
    endif()
    list(APPEND P_LIBS PkgConfig::LUMIVALE_X11)
  endif()
  lumivale_test(${name} SOURCES ${P_SOURCES} LIBS ${P_LIBS})
  target_compile_definitions(${name} PRIVATE LUMIVALE_PLAYER_EXE="${LUMIVALE_PLAYER_DIR}/Lumivale 3D Screensaver.exe")
  add_dependencies(${name} player)
endfunction()

# The player as a process (needs the player folder: the program and its "lumivale.sss"); the usage hits
# go to the loopback HTTPS server of the WinINet tests.
set(_wininet_tests ${CMAKE_SOURCE_DIR}/tests/platform/wininet)
lumivale_player_test(player_process_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/player_process_test.cpp ${_wininet_tests}/loopback_https.cpp
  LIBS engine_core platform_win32)
target_compile_definitions(player_process_test PRIVATE
  LUMIVALE_HTTPS_SERVER_SCRIPT="${_wininet_tests}/https_server.py")
# The player on X11 under xvfb-run (two RandR monitors, black screens).
lumivale_player_test(player_x11_test X11
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/player_x11_test.cpp
  LIBS engine_core platform_win32)
