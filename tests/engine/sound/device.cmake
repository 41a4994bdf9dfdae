lumivale_test(sound_device_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/device_test.cpp LIBS engine_sound)
lumivale_test(sound_readers_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/readers_test.cpp
              LIBS engine_sound sound_test_fixtures)
lumivale_test(sound_filelist_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/filelist_test.cpp LIBS engine_sound_filelist)
