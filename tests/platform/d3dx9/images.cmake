# D3DX images: decoding, conversion, filters, creation, loading and saving on the null device.
#
# Fixtures are made at build time into the build tree: the DXT1/DXT5 DDS files by ImageMagick (an
# independent writer) with the reference pixels it decodes, the rest by make_d3dx9_fixtures.
find_program(D3DX9_IMAGEMAGICK_CONVERT convert PATHS /usr/bin NO_DEFAULT_PATH)
find_program(D3DX9_IMAGEMAGICK_CONVERT convert)
if(NOT D3DX9_IMAGEMAGICK_CONVERT)
  message(FATAL_ERROR "ImageMagick's convert is needed for the D3DX image fixtures")
endif()

if(NOT TARGET PkgConfig::stb)
  pkg_check_modules(stb REQUIRED IMPORTED_TARGET stb)
endif()
find_package(JPEG REQUIRED)

set(D3DX9_FIXTURES ${CMAKE_CURRENT_BINARY_DIR}/d3dx9_fixtures)
file(MAKE_DIRECTORY ${D3DX9_FIXTURES})

add_executable(make_d3dx9_fixtures ${CMAKE_CURRENT_LIST_DIR}/make_fixtures.cpp)
target_link_libraries(make_d3dx9_fixtures PRIVATE PkgConfig::stb)

set(d3dx9_generated_fixtures rgba13x7.png dxt_source.png rgb16.jpg rgb16.bmp top.tga bottom.tga cube.dds
    a8r8g8b8.dds x8r8g8b8.dds r8g8b8.dds r5g6b5.dds a1r5g5b5.dds a4r4g4b4.dds l8.dds a8l8.dds a8.dds
    broken_header.dds broken_magic_only.dds broken_levels_cut.dds broken_too_many_levels.dds broken_too_wide.dds
    broken_huge_claim.dds broken_zero_width.dds broken_header_size.dds broken_pixel_format.dds
    broken_cube_faces.dds broken_dx10.dds broken_dxt_short.dds broken_png_cut.png broken_png_wide.png
    broken_noise.bin broken_jpg_cut.jpg)
list(TRANSFORM d3dx9_generated_fixtures PREPEND ${D3DX9_FIXTURES}/)
add_custom_command(OUTPUT ${d3dx9_generated_fixtures}
                   COMMAND make_d3dx9_fixtures ${D3DX9_FIXTURES}
                   DEPENDS make_d3dx9_fixtures
                   COMMENT "Writing the D3DX image fixtures")

# ImageMagick: DXT1 with 4 levels, DXT5 with the full chain (7), a 1024 x 1024 DXT5 with 11 levels,
# and the RGBA bytes it decodes from the first level of each small one.
set(im ${D3DX9_IMAGEMAGICK_CONVERT})
add_custom_command(OUTPUT ${D3DX9_FIXTURES}/dxt1.dds ${D3DX9_FIXTURES}/dxt5.dds ${D3DX9_FIXTURES}/dxt1.rgba
                          ${D3DX9_FIXTURES}/dxt5.rgba ${D3DX9_FIXTURES}/big_dxt5.dds
                   COMMAND ${im} ${D3DX9_FIXTURES}/dxt_source.png -define dds:compression=dxt1 -define dds:mipmaps=3
                           ${D3DX9_FIXTURES}/dxt1.dds
                   COMMAND ${im} ${D3DX9_FIXTURES}/dxt_source.png -define dds:compression=dxt5
                           ${D3DX9_FIXTURES}/dxt5.dds
                   COMMAND ${im} ${D3DX9_FIXTURES}/dxt1.dds rgba:${D3DX9_FIXTURES}/dxt1.rgba
                   COMMAND ${im} ${D3DX9_FIXTURES}/dxt5.dds rgba:${D3DX9_FIXTURES}/dxt5.rgba
                   COMMAND ${im} -size 1024x1024 gradient:red-blue -alpha set -define dds:compression=dxt5
                           ${D3DX9_FIXTURES}/big_dxt5.dds
                   DEPENDS ${D3DX9_FIXTURES}/dxt_source.png
                   COMMENT "Writing the DXT fixtures with ImageMagick")
add_custom_target(d3dx9_fixtures DEPENDS ${d3dx9_generated_fixtures} ${D3DX9_FIXTURES}/dxt1.dds
                  ${D3DX9_FIXTURES}/dxt5.dds ${D3DX9_FIXTURES}/big_dxt5.dds)

lumivale_test(platform_d3dx9_images_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/images_test.cpp ${CMAKE_CURRENT_LIST_DIR}/image_paths_test.cpp
  LIBS platform_d3dx9 platform_d3d9 PkgConfig::stb
  MANIFEST ${CMAKE_CURRENT_LIST_DIR}/d3dx9_resources.manifest)
target_compile_definitions(platform_d3dx9_images_test PRIVATE D3DX9_FIXTURES="${D3DX9_FIXTURES}")
add_dependencies(platform_d3dx9_images_test d3dx9_fixtures)

# Broken files under AddressSanitizer: the image sources are built again with it.
add_library(platform_d3dx9_images_asan STATIC ${LUMIVALE_D3DX9_IMAGE_SOURCES})
target_include_directories(platform_d3dx9_images_asan PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(platform_d3dx9_images_asan PRIVATE -fsanitize=address -fno-omit-frame-pointer)
target_link_libraries(platform_d3dx9_images_asan PUBLIC platform_headers platform_win32 platform_d3d9
                      PkgConfig::stb JPEG::JPEG)
lumivale_test(platform_d3dx9_broken_files_asan_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/broken_files_test.cpp
  LIBS platform_d3dx9_images_asan)
target_compile_options(platform_d3dx9_broken_files_asan_test PRIVATE -fsanitize=address -fno-omit-frame-pointer)
target_link_options(platform_d3dx9_broken_files_asan_test PRIVATE -fsanitize=address)
target_compile_definitions(platform_d3dx9_broken_files_asan_test PRIVATE D3DX9_FIXTURES="${D3DX9_FIXTURES}"
  LUMIVALE_FUZZ_CASES="${CMAKE_SOURCE_DIR}/tests/fuzz/cases")
add_dependencies(platform_d3dx9_broken_files_asan_test d3dx9_fixtures)
