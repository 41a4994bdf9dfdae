# The wallpaper's overlay mode in-process on the null device: set-up, frames to the overlay, colour key.
lumivale_test(player_wallpaper_overlay_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/overlay_test.cpp
  LIBS player_scene)
# The same through the player's scene on the gl back end; the pictures go to build/proof/wallpaper/.
lumivale_proof_test(player_wallpaper_overlay_gl_test ${CMAKE_CURRENT_LIST_DIR}/overlay_gl_test.cpp wallpaper)
