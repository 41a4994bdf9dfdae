// Bitmap fonts in the "fnt0" format: a header, 32-byte glyph records, 8-byte kerning pairs and an
// embedded image that becomes the font's texture. The text batches draw from the 256-entry glyph
// table, indexed by the one-byte character code of the ANSI code page.
//
//   offset  size    field
//   0       4       "fnt0"
//   4       1       encoding digit: '1' = glyph codes are UTF-16 code units, else one-byte codes
//   8..28   4 each  line height, texture width, texture height, image size, N glyphs, K pairs
//   32      32 N    glyph records: code, x offset, y offset, x, y, width, height, advance
//   +       8 K     kerning pairs: first, second (UTF-16 code units), amount
//   +       image   any image the texture loader reads
#pragma once

#include <d3d9.h>
#include <d3dx9math.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct PackedGlyph {
  // Following character (one byte) -> pixels added to this glyph's advance.
  std::map<uint8_t, int32_t> m_Kerning;
  bool m_bPresent = false;
  // Texture coordinates, four per glyph record: top-left, top-right, bottom-right, bottom-left.
  std::vector<D3DXVECTOR2> m_Corners;
  float m_fWidth = 0.0f;  // pixels
  float m_fHeight = 0.0f;
  float m_fTexWidth = 0.0f;  // texture coordinates
  float m_fTexHeight = 0.0f;
  float m_fXOffset = 0.0f;  // pixels
  float m_fYOffset = 0.0f;
  float m_fAdvance = 0.0f;
};

class PackedFont {
 public:
  struct KerningPair {
    uint16_t first;  // UTF-16 code units whatever the encoding digit says
    uint16_t second;
    int32_t amount;
  };

  PackedFont() = default;
  ~PackedFont();
  PackedFont(const PackedFont&) = delete;
  PackedFont& operator=(const PackedFont&) = delete;

  // Parses the image and creates the texture on the state cache's device. A broken image is
  // rejected with the font unchanged; a failed texture creation returns false with the tables
  // filled. A second load replaces the texture and both tables.
  bool LoadFromMemory(const void* data, uint32_t size);
  // The name as Windows would open it (path mapping, letter case ignored), read whole.
  bool LoadFromFile(const std::string& path);
  // An RT_RCDATA resource of the program's own module.
  bool LoadFromResource(const std::string& name);

  // The entry of the character code taken as an unsigned byte.
  const PackedGlyph& GetGlyph(char character) const;
  int32_t GetLineHeight() const { return m_nLineHeight; }
  IDirect3DTexture9* GetTexture() const { return m_pTexture; }
  const std::vector<KerningPair>& GetKerningPairs() const { return m_KerningPairs; }

 private:
  IDirect3DTexture9* m_pTexture = nullptr;
  std::vector<PackedGlyph> m_Glyphs;
  std::vector<KerningPair> m_KerningPairs;
  int32_t m_nLineHeight = 0;
};
