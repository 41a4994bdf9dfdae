# The settings program's parts in process (with the program's own resources), and the program as a
# process beside stub players.
lumivale_test(settings_app_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/entry_test.cpp ${CMAKE_CURRENT_LIST_DIR}/settings_store_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/display_enumeration_test.cpp ${CMAKE_CURRENT_LIST_DIR}/player_notification_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/preview_test.cpp ${CMAKE_CURRENT_LIST_DIR}/settings_dialog_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/playlist_dialog_test.cpp
  LIBS settings_app PkgConfig::stb
  MANIFEST ${CMAKE_SOURCE_DIR}/settings/resources.manifest)
if(TARGET lumivale_content)
  add_dependencies(settings_app_test lumivale_content)
endif()
target_compile_definitions(settings_app_test PRIVATE
  LUMIVALE_MACHINES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures/machines")

lumivale_test(settings_process_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_process_test.cpp
  LIBS engine_core platform_win32)
target_compile_definitions(settings_process_test PRIVATE
  LUMIVALE_SETTINGS_EXE="${CMAKE_BINARY_DIR}/Lumivale/Lumivale 3D Screensaver.scr")
add_dependencies(settings_process_test settings)

# The preview in X windows another program lends, under Xvfb (starts itself under xvfb-run); the
# pictures go to build/proof/settings/.
if(TARGET PkgConfig::LUMIVALE_X11)
  lumivale_test(settings_preview_x11_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/preview_x11_test.cpp
    LIBS engine_core platform_win32 PkgConfig::LUMIVALE_X11 PkgConfig::stb
    MANIFEST ${CMAKE_SOURCE_DIR}/settings/resources.manifest)
  target_compile_definitions(settings_preview_x11_test PRIVATE
    LUMIVALE_SETTINGS_EXE="${CMAKE_BINARY_DIR}/Lumivale/Lumivale 3D Screensaver.scr"
    LUMIVALE_PROOF_DIR="${CMAKE_BINARY_DIR}/proof/settings")
  add_dependencies(settings_preview_x11_test settings)
  if(TARGET lumivale_content)
    add_dependencies(settings_preview_x11_test lumivale_content)
  endif()
endif()
