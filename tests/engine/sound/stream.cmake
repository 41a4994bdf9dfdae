lumivale_test(sound_stream_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/stream_test.cpp LIBS engine_sound sound_test_fixtures)
