# Debug drawing: shapes as batches, text and console, the render step over the recording device,
# the splines' pictures; and, in a process of its own, the start without any font.
lumivale_test(debug_draw_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/debug_draw_test.cpp LIBS engine_debug)
lumivale_test(debug_draw_nofont_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/debug_draw_nofont_test.cpp
              LIBS engine_debug)
