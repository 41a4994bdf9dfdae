# Global memory blocks, fixed and movable.
lumivale_test(platform_global_memory_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/global_memory_test.cpp
  LIBS platform_kernel)
