# The engine's reader of the system mouse over the DirectInput mouse (headless back end).
lumivale_test(core_mouse_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/mouse_test.cpp LIBS engine_core)
