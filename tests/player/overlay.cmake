# The shell's device objects and frame overlay, loading screen, on-screen messages, and the listener
# and keys that need a device or a scene, in-process on the null device.
lumivale_test(player_overlay_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/overlay_test.cpp
  LIBS player_shell
  MANIFEST ${CMAKE_CURRENT_LIST_DIR}/overlay_test.manifest)
add_dependencies(player_overlay_test lumivale_fonts lumivale_content)
