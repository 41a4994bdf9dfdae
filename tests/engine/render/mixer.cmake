# The two-texture mixer: technique choice by probes, the draws of each technique, scrolling over
# the deterministic clock, and the target switch put back on failures.
lumivale_test(render_mixer_test
              SOURCES ${CMAKE_CURRENT_LIST_DIR}/mixer_test.cpp
              LIBS engine_render)
