# The settings and playlist dialogs as GTK windows under Xvfb (the test starts itself under
# xvfb-run): pictures with a contact sheet in build/proof/settings/, and the program's dialog
# transient for a lent X window.
if(TARGET PkgConfig::LUMIVALE_X11)
  lumivale_test(settings_dialog_x11_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_dialog_x11_test.cpp
    LIBS settings_app PkgConfig::LUMIVALE_X11 PkgConfig::LUMIVALE_GTK3 PkgConfig::stb
    MANIFEST ${CMAKE_SOURCE_DIR}/settings/resources.manifest)
  target_compile_definitions(settings_dialog_x11_test PRIVATE
    LUMIVALE_PROOF_FOLDER="${CMAKE_BINARY_DIR}/proof/settings"
    LUMIVALE_SETTINGS_EXE="${CMAKE_BINARY_DIR}/Lumivale/Lumivale 3D Screensaver.scr")
  add_dependencies(settings_dialog_x11_test settings)
  if(TARGET lumivale_content)
    add_dependencies(settings_dialog_x11_test lumivale_content)
  endif()
endif()
