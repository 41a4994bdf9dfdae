lumivale_test(core_spline_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/spline_test.cpp LIBS engine_core)
