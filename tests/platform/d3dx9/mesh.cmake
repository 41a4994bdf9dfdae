# D3DX face and vertex ordering for the vertex cache.
lumivale_test(platform_d3dx9_mesh_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mesh_test.cpp
  LIBS platform_d3dx9)
