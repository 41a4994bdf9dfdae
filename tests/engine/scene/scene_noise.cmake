# Perlin noise and the uniform random numbers of the scene's procedural animation.
lumivale_test(scene_noise_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/scene_noise_test.cpp LIBS engine_scene)
