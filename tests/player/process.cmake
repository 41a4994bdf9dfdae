# The player as a process (needs the player folder: the program and its "lumivale.sss").
lumivale_test(player_process_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/player_process_test.cpp
  LIBS engine_core platform_win32)
target_compile_definitions(player_process_test PRIVATE
  LUMIVALE_PLAYER_EXE="${LUMIVALE_PLAYER_DIR}/Lumivale 3D Screensaver.exe")
add_dependencies(player_process_test player)
