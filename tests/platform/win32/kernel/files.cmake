# Paths and files: the path mapping, file and folder calls, find-first/next.
lumivale_test(platform_files_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/paths_test.cpp ${CMAKE_CURRENT_LIST_DIR}/files_test.cpp
  LIBS platform_kernel)
