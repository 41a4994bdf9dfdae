# The wallpaper's overlay mode in-process on the null device: set-up, frames to the overlay, colour key.
lumivale_test(player_wallpaper_overlay_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/overlay_test.cpp
  LIBS player_scene)
# The same through the player's scene on the gl back end; the pictures go to build/proof/wallpaper/.
set(LUMIVALE_BUILDHASH_FILE ${CMAKE_BINARY_DIR}/player/BUILDHASH)  # the player's resources name it
lumivale_test(player_wallpaper_overlay_gl_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/overlay_gl_test.cpp
  LIBS player_scene
  MANIFEST ${CMAKE_SOURCE_DIR}/player/resources.manifest)
target_compile_definitions(player_wallpaper_overlay_gl_test PRIVATE LUMIVALE_PLAYER_DIR="${LUMIVALE_PLAYER_DIR}"
                           LUMIVALE_PROOF_DIR="${CMAKE_BINARY_DIR}/proof/wallpaper")
add_dependencies(player_wallpaper_overlay_gl_test player)
