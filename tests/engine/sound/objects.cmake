lumivale_test(sound_objects_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/objects_test.cpp LIBS engine_sound sound_test_fixtures)
