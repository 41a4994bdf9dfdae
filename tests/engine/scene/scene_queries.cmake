# Geometric queries of the scene graph: triangle against box.
lumivale_test(scene_queries_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/scene_queries_test.cpp LIBS engine_scene)
