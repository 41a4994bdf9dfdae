# Screenshots: numbered names, refusals and the captured image.
lumivale_test(player_screenshot_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/screenshot_test.cpp
  LIBS player_shell)
