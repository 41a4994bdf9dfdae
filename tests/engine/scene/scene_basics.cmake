# The scene-file schema.
lumivale_test(scene_basics_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/scene_basics_test.cpp LIBS engine_scenepack)
