lumivale_test(core_pattern_bounds_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/pattern_bounds_test.cpp LIBS engine_core)
