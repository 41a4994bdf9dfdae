# The threads of the sound subsystem under ThreadSanitizer: the thread wrapper, streaming, DirectShow
# and DirectSound sources are built again with it and run their null-output tests.
pkg_check_modules(SOUND_TSAN REQUIRED IMPORTED_TARGET vorbisfile sndfile openal)
file(GLOB sound_tsan_sources ${CMAKE_SOURCE_DIR}/engine/sound/*.cpp ${CMAKE_SOURCE_DIR}/platform/dsound/*.cpp
     ${CMAKE_SOURCE_DIR}/platform/dshow/*.cpp)
add_library(engine_sound_tsan STATIC ${sound_tsan_sources})
target_include_directories(engine_sound_tsan PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(engine_sound_tsan PRIVATE -fsanitize=thread)
target_link_libraries(engine_sound_tsan PUBLIC engine_core engine_sound_filelist platform_win32 PkgConfig::SOUND_TSAN)
lumivale_test(sound_threads_tsan_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/stream_test.cpp ${CMAKE_CURRENT_LIST_DIR}/directshow_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tsan_suppressions.cpp
  LIBS engine_sound_tsan sound_test_fixtures)
target_compile_options(sound_threads_tsan_test PRIVATE -fsanitize=thread)
target_link_options(sound_threads_tsan_test PRIVATE -fsanitize=thread)
