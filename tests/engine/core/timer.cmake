lumivale_test(core_timer_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/timer_test.cpp LIBS engine_core)
# Testing mode cannot be left again: its tests run in their own executable.
lumivale_test(core_timer_testmode_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/timer_testmode_test.cpp LIBS engine_core)
