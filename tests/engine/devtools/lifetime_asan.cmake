# The object-information and object-list tests again with engine_devtools's own sources built under
# AddressSanitizer, so a list or selection that reads a destroyed object fails loudly.
file(GLOB engine_devtools_asan_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/engine/devtools/*.cpp)
lumivale_test(debug_lifetime_asan_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/object_info_test.cpp ${CMAKE_CURRENT_LIST_DIR}/object_list_test.cpp
          ${engine_devtools_asan_sources}
  LIBS engine_debug engine_scene platform_win32 lumivale_scenefixture PkgConfig::imgui)
target_compile_options(debug_lifetime_asan_test PRIVATE -fsanitize=address -fno-omit-frame-pointer)
target_link_options(debug_lifetime_asan_test PRIVATE -fsanitize=address)
