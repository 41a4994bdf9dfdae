# Processes and threads: command lines, start and exit codes, termination, the process
# list, threads, environment and shell, with real child processes.
lumivale_test(platform_win32_process_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/process_test.cpp
  LIBS platform_win32)
