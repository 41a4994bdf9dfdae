# Texture maps: the classes, their pixel work and their loading from scene data. Test images are made
# in memory with stb_image_write (prebuilt in libstb).
if(NOT TARGET PkgConfig::stb)
  pkg_check_modules(stb REQUIRED IMPORTED_TARGET stb)
endif()
lumivale_test(render_maps_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/maps_test.cpp ${CMAKE_CURRENT_LIST_DIR}/maps_pixels_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/maps_load_test.cpp
  LIBS engine_render PkgConfig::stb)
