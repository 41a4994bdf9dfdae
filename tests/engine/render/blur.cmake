# The random-tap blur: strength mapping, offset table, ping-pong targets, step batching, cached
# result and the restore of the frame's target after failures.
lumivale_test(render_blur_test
              SOURCES ${CMAKE_CURRENT_LIST_DIR}/blur_test.cpp
              LIBS engine_render)
