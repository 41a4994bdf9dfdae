# The Run key's mirror to XDG autostart entries.
lumivale_test(platform_run_key_mirror_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/run_key_mirror_test.cpp
  LIBS platform_kernel)
