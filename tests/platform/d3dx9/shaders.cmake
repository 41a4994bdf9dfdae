# D3DX shaders: assembly (MojoShader), HLSL compilation (glslang) and the shader calls of the device.
lumivale_test(platform_d3dx9_shaders_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/shaders_test.cpp
  LIBS platform_d3dx9 platform_d3d9
  MANIFEST ${CMAKE_CURRENT_LIST_DIR}/d3dx9_shader_resources.manifest)
