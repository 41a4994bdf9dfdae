# Render targets: sizes, depth surfaces and their cache, clearing, device loss, failure paths.
lumivale_test(render_targets_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/targets_test.cpp
  LIBS engine_render)
