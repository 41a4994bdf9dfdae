# Named kernel objects and waits: mutexes, events, critical sections, between real processes.
lumivale_test(platform_win32_sync_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sync_test.cpp
  LIBS platform_win32)
