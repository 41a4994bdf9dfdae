# The player's framework in-process: frame pacing, countdowns, messages, testing-mode images.
lumivale_test(player_shell_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_test.cpp
  LIBS player_scene)
