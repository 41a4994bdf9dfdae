lumivale_test(sound_music_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/music_test.cpp LIBS engine_sound sound_test_fixtures)
# A stand-in "bass.dll" is present for the whole process: its tests run apart.
lumivale_test(sound_music_bass_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/music_bass_test.cpp LIBS engine_sound)
