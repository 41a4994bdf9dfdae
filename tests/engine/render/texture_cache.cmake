# The texture cache the maps fill and the camera view they read.
lumivale_test(render_texture_cache_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/texture_cache_test.cpp LIBS engine_render)
