lumivale_test(sound_directshow_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/directshow_test.cpp
              LIBS engine_sound sound_test_fixtures)
