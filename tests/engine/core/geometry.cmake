lumivale_test(core_geometry_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/geometry_test.cpp LIBS engine_core)
