# D3DX shaders: assembly (MojoShader), HLSL compilation (glslang) and the shader calls of the device.
lumivale_test(platform_d3dx9_shaders_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/shaders_test.cpp
  LIBS platform_d3dx9 platform_d3d9
  MANIFEST ${CMAKE_CURRENT_LIST_DIR}/d3dx9_shader_resources.manifest)

# The helper process the HLSL compile runs in.
lumivale_test(platform_d3dx9_worker_process_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/worker_process_test.cpp
  LIBS platform_d3dx9)

# The assembler on sources that once crashed it and their mutations, as it is and with
# AddressSanitizer (the assembly sources built again with it).
lumivale_test(platform_d3dx9_assembler_sources_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/assembler_sources_test.cpp
  LIBS platform_d3dx9)
if(NOT TARGET PkgConfig::mojoshader)
  pkg_check_modules(mojoshader REQUIRED IMPORTED_TARGET mojoshader)
endif()
add_library(platform_d3dx9_assembler_asan STATIC ${CMAKE_SOURCE_DIR}/platform/d3dx9/shader_assemble.cpp
            ${CMAKE_SOURCE_DIR}/platform/d3dx9/shader_asm_text.cpp ${CMAKE_SOURCE_DIR}/platform/d3dx9/buffer.cpp)
target_include_directories(platform_d3dx9_assembler_asan PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(platform_d3dx9_assembler_asan PRIVATE -fsanitize=address -fno-omit-frame-pointer)
target_link_libraries(platform_d3dx9_assembler_asan PUBLIC platform_headers platform_win32 PkgConfig::mojoshader)
lumivale_test(platform_d3dx9_assembler_sources_asan_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/assembler_sources_test.cpp
  LIBS platform_d3dx9_assembler_asan)
target_compile_options(platform_d3dx9_assembler_sources_asan_test PRIVATE -fsanitize=address -fno-omit-frame-pointer)
target_link_options(platform_d3dx9_assembler_sources_asan_test PRIVATE -fsanitize=address)
target_compile_definitions(platform_d3dx9_assembler_sources_asan_test PRIVATE ASSEMBLER_UNDER_ASAN=1)
