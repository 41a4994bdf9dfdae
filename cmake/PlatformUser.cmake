# What the Win32 user layer of platform_win32 links: X11 and RandR for the X11 window back end, GTK 3
# for message boxes on a display. The imported targets are global: every program that links the
# static library links them too.
#
#   lumivale_platform_user_deps(<target>)

function(lumivale_platform_user_deps target)
  if(NOT TARGET PkgConfig::LUMIVALE_X11)
    pkg_check_modules(LUMIVALE_X11 REQUIRED IMPORTED_TARGET GLOBAL x11 xrandr)
  endif()
  if(NOT TARGET PkgConfig::LUMIVALE_GTK3)
    pkg_check_modules(LUMIVALE_GTK3 REQUIRED IMPORTED_TARGET GLOBAL gtk+-3.0)
  endif()
  target_link_libraries(${target} PRIVATE PkgConfig::LUMIVALE_X11 PkgConfig::LUMIVALE_GTK3)
endfunction()
