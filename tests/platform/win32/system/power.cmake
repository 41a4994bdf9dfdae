# Power management: the screen-saver flag between processes, suspend requests, power status,
# policies and monitor power notifications.
lumivale_test(platform_power_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/power_test.cpp LIBS platform_win32)
