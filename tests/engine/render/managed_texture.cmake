# Managed textures (lazy creation, release before a reset) and the vector fill of every packing.
lumivale_test(render_managed_texture_test
              SOURCES ${CMAKE_CURRENT_LIST_DIR}/managed_texture_test.cpp
              LIBS engine_render)
