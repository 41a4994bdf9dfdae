# Named animations and their script entry points (Lua 5.2).
pkg_check_modules(SCENE_ANIMATION_LUA REQUIRED IMPORTED_TARGET lua5.2)
lumivale_test(scene_animation_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/animation_test.cpp
  LIBS engine_scene engine_tuning lumivale_scenefixture PkgConfig::SCENE_ANIMATION_LUA)
