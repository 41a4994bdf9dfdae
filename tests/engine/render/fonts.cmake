# "fnt0" fonts: parsing and rejection, the baked font files (as resources and as files beside the
# player), and the font baker itself.
lumivale_test(render_fonts_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fonts_test.cpp
  LIBS engine_render
  MANIFEST ${CMAKE_CURRENT_LIST_DIR}/fonts_test.manifest)
add_dependencies(render_fonts_test lumivale_fonts)
target_compile_definitions(render_fonts_test PRIVATE
  LUMIVALE_FONT_DIR="${LUMIVALE_FONT_DIR}"
  LUMIVALE_FONT_FACE="${LUMIVALE_FONT_FACE}"
  LUMIVALE_FONTBAKE="$<TARGET_FILE:fontbake>")
