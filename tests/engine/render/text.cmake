# Batched screen text and Font::DrawRect.
lumivale_test(render_text_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/text_test.cpp LIBS engine_render)
