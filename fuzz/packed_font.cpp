// The packed font files (glyph and kerning tables, then the image). No device is bound, so the
// texture creation fails after the parse.
#include "engine/render/PackedFont.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PackedFont font;
  font.LoadFromMemory(data, uint32_t(size));
  for (int c = 0; c < 256; ++c) font.GetGlyph(char(c));
  return 0;
}
