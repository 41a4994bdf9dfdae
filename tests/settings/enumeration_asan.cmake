# The entry and display-enumeration tests again with the settings program's own sources built under
# AddressSanitizer, so a machine beyond the lists' capacities (12 adapters, 140-character names)
# fails loudly if it overruns them.
file(GLOB settings_asan_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/settings/*.cpp)
list(REMOVE_ITEM settings_asan_sources ${CMAKE_SOURCE_DIR}/settings/main.cpp)
lumivale_test(settings_enumeration_asan_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/entry_test.cpp ${CMAKE_CURRENT_LIST_DIR}/display_enumeration_test.cpp
          ${settings_asan_sources}
  LIBS engine_core engine_sound_filelist platform_d3d9 platform_win32
  MANIFEST ${CMAKE_SOURCE_DIR}/settings/resources.manifest)
if(TARGET lumivale_content)
  add_dependencies(settings_enumeration_asan_test lumivale_content)
endif()
target_compile_definitions(settings_enumeration_asan_test PRIVATE
  LUMIVALE_MACHINES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures/machines")
target_compile_options(settings_enumeration_asan_test PRIVATE -fsanitize=address -fno-omit-frame-pointer)
target_link_options(settings_enumeration_asan_test PRIVATE -fsanitize=address)
