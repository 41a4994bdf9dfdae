# D3DX maths: conventions and documented results.
lumivale_test(platform_d3dx9_math_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/math_test.cpp
  LIBS platform_d3dx9math)
