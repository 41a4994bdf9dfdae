lumivale_test(render_state_cache_test
              SOURCES ${CMAKE_CURRENT_LIST_DIR}/state_cache_test.cpp ${CMAKE_CURRENT_LIST_DIR}/counting_new.cpp
              LIBS engine_render)
