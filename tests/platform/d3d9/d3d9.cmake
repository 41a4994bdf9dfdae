# The Direct3D 9 layer on the null back end. The device suite runs twice: as it is, and with a
# test back end that wraps the null one and counts its calls (the seam must carry everything).
set(d3d9_device_suite
    ${CMAKE_CURRENT_LIST_DIR}/device_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pixels_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/draw_log_test.cpp)

lumivale_test(platform_d3d9_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/header_test.cpp ${CMAKE_CURRENT_LIST_DIR}/machine_test.cpp ${d3d9_device_suite}
  LIBS platform_d3d9)
lumivale_test(platform_d3d9_counting_backend_tests
  SOURCES ${d3d9_device_suite} ${CMAKE_CURRENT_LIST_DIR}/counting_backend.cpp
  LIBS platform_d3d9)
foreach(t platform_d3d9_tests platform_d3d9_counting_backend_tests)
  target_compile_definitions(${t} PRIVATE LUMIVALE_MACHINES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures/machines")
endforeach()
target_compile_definitions(platform_d3d9_counting_backend_tests PRIVATE LUMIVALE_D3D9_COUNTING_BACKEND=1)

# The OpenGL back end: the device and pixel suites a third time through a gl factory (the draw
# log is the null back end's alone), and the drawing suite comparing pixels with Direct3D 9's
# equations. Headless on EGL; X11 cases start themselves under xvfb-run.
lumivale_test(platform_d3d9_gl_device_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/device_test.cpp ${CMAKE_CURRENT_LIST_DIR}/pixels_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/gl/gl_environment.cpp
  LIBS platform_d3d9)
target_compile_definitions(platform_d3d9_gl_device_tests PRIVATE LUMIVALE_D3D9_GL_BACKEND=1
                           LUMIVALE_MACHINES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures/machines")
file(GLOB d3d9_gl_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/gl/*_test.cpp)
if(d3d9_gl_test_sources)
  lumivale_test(platform_d3d9_gl_tests SOURCES ${d3d9_gl_test_sources} LIBS platform_d3d9 platform_d3dx9
                PkgConfig::LUMIVALE_X11)
  target_compile_definitions(platform_d3d9_gl_tests PRIVATE LUMIVALE_D3D9_GL_BACKEND=1
                             LUMIVALE_MACHINES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures/machines")
endif()
