lumivale_test(render_device_objects_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/device_objects_test.cpp
              LIBS engine_render)
