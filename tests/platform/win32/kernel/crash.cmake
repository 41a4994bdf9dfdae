# Unhandled faults: the filter on signals and uncaught exceptions in child processes, the text dump,
# plain files of CreateFileA, GetDateFormatA.
lumivale_test(platform_win32_crash_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/crash_test.cpp
  LIBS platform_win32)
