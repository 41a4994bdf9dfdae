# The overlay desktop renderer on the DirectDraw stand-in: formulas, byte orders, pitches, loss.
lumivale_test(player_wallpaper_renderer_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/renderer_test.cpp ${CMAKE_SOURCE_DIR}/tests/player/scene/allocation_count.cpp
  LIBS player_shell)
