# The settings program as a user would run it: "/c" following a dialog script, a stand-in player
# window in a third process, then the built player on the settings the dialog saved.
lumivale_test(settings_end_to_end_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_end_to_end_test.cpp
  LIBS player_scene
  MANIFEST ${CMAKE_SOURCE_DIR}/tests/player/settings_report.manifest)
target_compile_definitions(settings_end_to_end_test PRIVATE
  LUMIVALE_SETTINGS_EXE="${CMAKE_BINARY_DIR}/Lumivale/Lumivale 3D Screensaver.scr"
  LUMIVALE_PLAYER_EXE="${CMAKE_BINARY_DIR}/Lumivale/Lumivale 3D Screensaver.exe")
add_dependencies(settings_end_to_end_test settings player)
