# Drawing the on-screen editor.
lumivale_test(tuning_draw_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/draw_test.cpp LIBS engine_devtools)
