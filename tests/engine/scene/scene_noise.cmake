# Perlin noise, the uniform random numbers of the scene's procedural animation, and the modifiers and
# controllers built on them.
lumivale_test(scene_noise_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/scene_noise_test.cpp ${CMAKE_CURRENT_LIST_DIR}/noise_modifiers_test.cpp
  LIBS engine_scene engine_tuning lumivale_scenefixture)
