lumivale_test(render_buffers_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/buffers_test.cpp LIBS engine_render)
