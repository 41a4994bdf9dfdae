# The shell's sound set-up, volumes and key, button and mouse handling, in-process and headless.
lumivale_test(player_sound_input_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sound_input_test.cpp
  LIBS player_scene)
