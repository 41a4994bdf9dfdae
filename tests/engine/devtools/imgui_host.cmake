# The Dear ImGui host and renderer on the headless window back end and the null Direct3D back end:
# a real top-level window, input through the window layer only, frames on the window's swap chain.
lumivale_test(debug_imgui_host_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/imgui_host_test.cpp
              LIBS engine_devtools PkgConfig::imgui)
# The host window on X11 under xvfb-run: a top-level X window with its title and client size, and on
# the gl back end an ImGui title bar's colour read back from it.
if(TARGET PkgConfig::LUMIVALE_X11)
  lumivale_test(debug_imgui_host_x11_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/imgui_host_x11_test.cpp
                LIBS engine_devtools PkgConfig::imgui PkgConfig::LUMIVALE_X11)
endif()
# The host's frames as pixels on the OpenGL back end (skipped where no gl context can be made).
lumivale_test(debug_imgui_host_gl_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/imgui_host_gl_test.cpp
              LIBS engine_devtools PkgConfig::imgui)
