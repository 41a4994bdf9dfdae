// "fnt0" bitmap fonts: parsing, the glyph and kerning tables, the texture, and the file and
// resource loaders.
#include "engine/render/PackedFont.h"

#include "engine/render/DeviceStateManager.h"

#include <d3dx9tex.h>
#include <lumivale/paths.h>
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kHeaderSize = 32;
constexpr uint32_t kGlyphRecordSize = 32;
constexpr uint32_t kKerningPairSize = 8;

int32_t ReadI32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

uint16_t ReadU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// One byte of the ANSI code page; a character it lacks becomes its default character.
uint8_t ToAnsi(uint16_t unit) {
  const WCHAR wide = WCHAR(unit);
  char byte = '?';
  if (WideCharToMultiByte(CP_ACP, 0, &wide, 1, &byte, 1, nullptr, nullptr) != 1) byte = '?';
  return uint8_t(byte);
}

}  // namespace

PackedFont::~PackedFont() {
  if (m_pTexture) m_pTexture->Release();
}

const PackedGlyph& PackedFont::GetGlyph(char character) const {
  static const PackedGlyph kMissing;
  const uint8_t code = uint8_t(character);
  return code < m_Glyphs.size() ? m_Glyphs[code] : kMissing;
}

bool PackedFont::LoadFromMemory(const void* data, uint32_t size) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  if (!bytes || size < kHeaderSize || std::memcmp(bytes, "fnt0", 4) != 0) return false;
  const int32_t lineHeight = ReadI32(bytes + 8);
  const int32_t textureWidth = ReadI32(bytes + 12);
  const int32_t textureHeight = ReadI32(bytes + 16);
  const int32_t imageSize = ReadI32(bytes + 20);
  const int32_t glyphCount = ReadI32(bytes + 24);
  const int32_t pairCount = ReadI32(bytes + 28);
  if (glyphCount < 0 || pairCount < 0 || imageSize < 0) return false;
  // In 64 bits: counts near 2^31 must not wrap into a small total that passes.
  const uint64_t needed = uint64_t(kHeaderSize) + uint64_t(kGlyphRecordSize) * uint64_t(glyphCount) +
                          uint64_t(kKerningPairSize) * uint64_t(pairCount) + uint64_t(imageSize);
  if (uint64_t(size) < needed) return false;

  const bool utf16 = bytes[4] == '1';

  // A font loaded before gives way to this one.
  if (m_pTexture) {
    m_pTexture->Release();
    m_pTexture = nullptr;
  }
  m_Glyphs.clear();
  m_KerningPairs.clear();

  m_nLineHeight = lineHeight;
  m_Glyphs.resize(256);
  const float w = float(textureWidth);
  const float h = float(textureHeight);
  const uint8_t* record = bytes + kHeaderSize;
  for (int32_t i = 0; i < glyphCount; ++i, record += kGlyphRecordSize) {
    const uint8_t code = utf16 ? ToAnsi(ReadU16(record)) : record[0];
    const float x = float(ReadI32(record + 12));
    const float y = float(ReadI32(record + 16));
    const float width = float(ReadI32(record + 20));
    const float height = float(ReadI32(record + 24));
    const float u = x / w, v = y / h, du = width / w, dv = height / h;

    PackedGlyph& glyph = m_Glyphs[code];
    glyph.m_fWidth = width;
    glyph.m_fHeight = height;
    glyph.m_fTexWidth = du;
    glyph.m_fTexHeight = dv;
    glyph.m_Corners.push_back(D3DXVECTOR2(u, v));
    glyph.m_Corners.push_back(D3DXVECTOR2(u + du, v));
    glyph.m_Corners.push_back(D3DXVECTOR2(u + du, v + dv));
    glyph.m_Corners.push_back(D3DXVECTOR2(u, v + dv));
    glyph.m_fXOffset = float(ReadI32(record + 4));
    glyph.m_fYOffset = float(ReadI32(record + 8));
    glyph.m_fAdvance = float(ReadI32(record + 28));
    glyph.m_bPresent = true;
  }

  const uint8_t* pair = record;
  m_KerningPairs.reserve(size_t(pairCount));
  for (int32_t i = 0; i < pairCount; ++i, pair += kKerningPairSize) {
    const KerningPair kerning = {ReadU16(pair), ReadU16(pair + 2), ReadI32(pair + 4)};
    m_KerningPairs.push_back(kerning);
    m_Glyphs[ToAnsi(kerning.first)].m_Kerning[ToAnsi(kerning.second)] = kerning.amount;
  }

  CDeviceStateManager* manager = CDeviceStateManager::Instance();
  if (!manager->GetDevice()) return false;
  IDirect3DTexture9* texture = nullptr;
  const HRESULT hr = manager->CreateTextureFromFileInMemoryEx(
      pair, UINT(imageSize), D3DX_DEFAULT, D3DX_DEFAULT, 1, D3DFMT_UNKNOWN, D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER,
      D3DX_FILTER_BOX, nullptr, &texture);
  if (FAILED(hr) || !texture) return false;
  m_pTexture = texture;
  return true;
}

bool PackedFont::LoadFromFile(const std::string& path) {
  const std::string mapped = platform::MapPath(path.c_str());
  if (mapped.empty()) return false;
  FILE* file = std::fopen(mapped.c_str(), "rb");
  if (!file) return false;
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  size_t count;
  bool tooLarge = false;
  while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    if (bytes.size() + count > UINT32_MAX) {
      tooLarge = true;
      break;
    }
    bytes.insert(bytes.end(), buffer, buffer + count);
  }
  std::fclose(file);
  if (tooLarge) return false;
  return LoadFromMemory(bytes.data(), uint32_t(bytes.size()));
}

bool PackedFont::LoadFromResource(const std::string& name) {
  HMODULE module = GetModuleHandleA(nullptr);
  HRSRC info = FindResourceA(module, name.c_str(), RT_RCDATA);
  if (!info) return false;
  HGLOBAL handle = LoadResource(module, info);
  if (!handle) return false;
  const void* data = LockResource(handle);
  const DWORD size = SizeofResource(module, info);
  const bool loaded = data && LoadFromMemory(data, size);
  FreeResource(handle);
  return loaded;
}
