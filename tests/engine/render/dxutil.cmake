lumivale_test(render_dxutil_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/dxutil_test.cpp LIBS engine_render)
