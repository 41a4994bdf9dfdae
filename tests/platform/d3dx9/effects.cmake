# D3DX effects: the reader's texts (as it is and with AddressSanitizer) and the effects on the
# device, with the shipped water effects.
set(d3dx9_effect_defines LUMIVALE_EFFECTS_DIR="${CMAKE_SOURCE_DIR}/player/resources/effects"
    LUMIVALE_MACHINES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures/machines")
lumivale_test(platform_d3dx9_effects_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/effect_test.cpp ${CMAKE_CURRENT_LIST_DIR}/effect_texts_test.cpp
  LIBS platform_d3dx9 platform_d3d9)
target_compile_definitions(platform_d3dx9_effects_test PRIVATE ${d3dx9_effect_defines})

# The effect reader and the compiler path it drives, built again with AddressSanitizer.
find_package(glslang REQUIRED)
add_library(platform_d3dx9_effect_asan STATIC ${CMAKE_SOURCE_DIR}/platform/d3dx9/effect.cpp
            ${CMAKE_SOURCE_DIR}/platform/d3dx9/effect_text.cpp ${CMAKE_SOURCE_DIR}/platform/d3dx9/shader_compile.cpp
            ${CMAKE_SOURCE_DIR}/platform/d3dx9/shader_errors.cpp ${CMAKE_SOURCE_DIR}/platform/d3dx9/buffer.cpp
            ${CMAKE_SOURCE_DIR}/platform/d3dx9/worker_process.cpp)
set_source_files_properties(${CMAKE_SOURCE_DIR}/platform/d3dx9/shader_compile.cpp PROPERTIES COMPILE_DEFINITIONS ENABLE_HLSL=1)
target_include_directories(platform_d3dx9_effect_asan PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(platform_d3dx9_effect_asan PRIVATE -fsanitize=address -fno-omit-frame-pointer)
target_link_libraries(platform_d3dx9_effect_asan PUBLIC platform_headers platform_win32 platform_d3d9
                      glslang::glslang glslang::SPIRV glslang::HLSL glslang::glslang-default-resource-limits)
lumivale_test(platform_d3dx9_effect_texts_asan_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/effect_texts_test.cpp
  LIBS platform_d3dx9_effect_asan)
target_compile_options(platform_d3dx9_effect_texts_asan_test PRIVATE -fsanitize=address -fno-omit-frame-pointer)
target_link_options(platform_d3dx9_effect_texts_asan_test PRIVATE -fsanitize=address)
target_compile_definitions(platform_d3dx9_effect_texts_asan_test PRIVATE ${d3dx9_effect_defines})

# Effects drawing through the OpenGL back end (skipped where no gl context can be made).
lumivale_test(platform_d3dx9_effect_gl_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/effect_gl_test.cpp
  LIBS platform_d3dx9 platform_d3d9)
