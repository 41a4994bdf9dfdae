# Registry store: the Win32 calls in one process, and the store shared between processes.
lumivale_test(platform_registry_tests
  SOURCES registry_api_test.cpp registry_store_test.cpp
  LIBS platform_kernel)
