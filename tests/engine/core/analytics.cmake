# Usage hits and their registry values; the network helpers come from the WinINet tests.
set(_wininet_tests ${CMAKE_SOURCE_DIR}/tests/platform/wininet)
lumivale_test(core_analytics_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/analytics_test.cpp ${_wininet_tests}/loopback_https.cpp
  LIBS engine_core)
target_compile_definitions(core_analytics_test PRIVATE
  LUMIVALE_HTTPS_SERVER_SCRIPT="${_wininet_tests}/https_server.py")
