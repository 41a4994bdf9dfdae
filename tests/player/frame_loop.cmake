# The shell's real frame loop with streamed music, in testing mode on the test clock (the clock mode
# is one-way for the process, so these run apart).
lumivale_test(player_frame_loop_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/frame_loop_test.cpp
  LIBS player_shell sound_test_fixtures
  MANIFEST ${CMAKE_CURRENT_LIST_DIR}/overlay_test.manifest)
add_dependencies(player_frame_loop_test lumivale_fonts lumivale_content)
