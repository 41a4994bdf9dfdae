# Clocks, code pages, C runtime and error names of the kernel layer.
lumivale_test(platform_win32_time_text_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/clock_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/codepage_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/crt_errors_test.cpp
  LIBS platform_kernel)
# The error-name test reads the header to check that every code in it has a name.
target_compile_definitions(platform_win32_time_text_test PRIVATE
  LUMIVALE_WINERROR_H="${CMAKE_SOURCE_DIR}/platform/include/winerror.h")
