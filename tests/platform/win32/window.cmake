# The window table: headless windows, their texts, Z order and hierarchy.
lumivale_test(platform_window_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_test.cpp
  LIBS platform_win32)
