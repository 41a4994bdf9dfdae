# DirectDraw's surfaces: capabilities from the answers, the primary, overlay chains, loss.
lumivale_test(platform_ddraw_surfaces_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ddraw_surfaces_test.cpp
              LIBS platform_win32)
