// Shared by the texture-map tests: a device on the null back end bound to the state cache (on a
// machine a test may describe), images made in memory (PNG and TGA through stb, DDS headers with
// block payloads), scene data and log reading.
#pragma once

#include "engine/core/Log.h"
#include "engine/core/Timer.h"
#include "engine/render/DeviceStateManager.h"
#include "engine/render/TexMap.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/Scene.pb.h"
#include "support/bound_device.h"

#include <d3d9.h>
#include <lumivale/d3d9_test.h>
#include <stb_image_write.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace mapstest {

// A windowed device with the display's own format, bound to the state cache.
class TestDevice : public testdevice::BoundDevice {
 public:
  // An empty machine text keeps the default machine (32-bit desktop, the usual texture formats).
  void Create(const std::string& machineJson = std::string()) {
    if (!machineJson.empty()) {
      std::string error;
      ASSERT_TRUE(platform::d3d9test::SetTestMachineJson(machineJson, &error)) << error;
    }
    BoundDevice::Create(64, 64, D3DFMT_UNKNOWN);
  }
  void Destroy() {
    BoundDevice::Destroy();
    platform::d3d9test::ResetTestControl();
    platform::d3d9test::ClearTestMachine();
  }
};

// ---- images ----

inline void AppendBytes(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

// A solid RGBA picture.
inline std::vector<uint8_t> SolidRgba(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = r;
    pixels[i + 1] = g;
    pixels[i + 2] = b;
    pixels[i + 3] = a;
  }
  return pixels;
}

inline std::string Png(int width, int height, const std::vector<uint8_t>& rgba) {
  std::string out;
  stbi_write_png_to_func(AppendBytes, &out, width, height, 4, rgba.data(), width * 4);
  return out;
}

inline std::string Tga(int width, int height, const std::vector<uint8_t>& rgba) {
  std::string out;
  stbi_write_tga_to_func(AppendBytes, &out, width, height, 4, rgba.data());
  return out;
}

inline void Put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

// Bytes of one DXT level (blocks of 4 x 4 texels: 8 bytes for DXT1, 16 for the others).
inline size_t DxtLevelBytes(bool dxt1, uint32_t width, uint32_t height) {
  const size_t blocks = static_cast<size_t>(width > 4 ? width / 4 : 1) * (height > 4 ? height / 4 : 1);
  return blocks * (dxt1 ? 8 : 16);
}

// The 128 bytes of a DDS file up to the pixel format's flags: magic, size, flags, height, width, levels.
inline std::string DdsHeader(uint32_t width, uint32_t height, uint32_t levels) {
  std::string s(128, '\0');
  std::memcpy(&s[0], "DDS ", 4);
  Put32(s, 4, 124);
  Put32(s, 8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000);
  Put32(s, 12, height);
  Put32(s, 16, width);
  Put32(s, 28, levels);
  Put32(s, 76, 32);
  return s;
}

// A DXT-compressed DDS image whose level i is filled with the byte i + firstFill, so a test can tell
// the levels apart after loading. `cube` writes six faces.
inline std::string DxtDds(const char* fourCC, uint32_t width, uint32_t height, uint32_t levels, bool cube = false,
                          int firstFill = 1) {
  std::string s = DdsHeader(width, height, levels);
  Put32(s, 80, 0x4);  // FourCC
  std::memcpy(&s[84], fourCC, 4);
  Put32(s, 108, 0x1000 | 0x400000 | 0x8);
  if (cube) Put32(s, 112, 0x200 | 0xFC00);
  const bool dxt1 = std::strcmp(fourCC, "DXT1") == 0;
  for (int face = 0; face < (cube ? 6 : 1); ++face) {
    for (uint32_t level = 0; level < levels; ++level) {
      const uint32_t w = width >> level ? width >> level : 1, h = height >> level ? height >> level : 1;
      s.append(DxtLevelBytes(dxt1, w, h), static_cast<char>(level + firstFill));
    }
  }
  return s;
}

// An uncompressed A8R8G8B8 DDS image with a full chain, every texel `argb`.
inline std::string ArgbDds(uint32_t width, uint32_t height, uint32_t levels, uint32_t argb) {
  std::string s = DdsHeader(width, height, levels);
  Put32(s, 80, 0x41);  // RGB with alpha
  Put32(s, 88, 32);
  Put32(s, 92, 0xFF0000);
  Put32(s, 96, 0xFF00);
  Put32(s, 100, 0xFF);
  Put32(s, 104, 0xFF000000);
  Put32(s, 108, 0x1000 | 0x400000 | 0x8);
  for (uint32_t level = 0; level < levels; ++level) {
    const uint32_t w = width >> level ? width >> level : 1, h = height >> level ? height >> level : 1;
    for (uint32_t i = 0; i < w * h; ++i) {
      const size_t at = s.size();
      s.resize(at + 4);
      Put32(s, at, argb);
    }
  }
  return s;
}

// ---- scene data ----

inline ScenePack::TextureMap MakeTextureMap(const std::vector<std::string>& names, int width = -1, int height = -1,
                                            int addressModes = 0, int channel = 0) {
  ScenePack::TextureMap map;
  map.set_typename_("Diffuse");
  map.set_texcoordchannel(channel);
  if (addressModes) map.set_addressmodes(addressModes);
  if (width >= 0) map.set_width(width);
  if (height >= 0) map.set_height(height);
  for (const std::string& name : names) map.add_texture(name);
  return map;
}

// Images embedded in a scene file, kept alive with the table that points at them.
class ImageSet {
 public:
  void Add(const std::string& name, const std::string& bytes) {
    auto image = std::make_unique<ScenePack::TextureImage>();
    image->set_name(name);
    image->set_data(bytes);
    table_[name] = image.get();
    images_.push_back(std::move(image));
  }
  const TextureImageTable& Table() const { return table_; }

 private:
  std::vector<std::unique_ptr<ScenePack::TextureImage>> images_;
  TextureImageTable table_;
};

class HalvingSizeModifier : public Map::CTextureSizeModifier {
 public:
  void ModifyTextureSize(const std::string&, UINT& width, UINT& height) override {
    width >>= 1;
    height >>= 1;
  }
};

// ---- log and textures ----

// Log text written since the mark.
inline std::string LogSince(size_t mark) {
  const std::string text = GetProgramLog()->GetText();
  return mark < text.size() ? text.substr(mark) : std::string();
}
inline size_t LogMark() { return GetProgramLog()->GetText().size(); }
inline size_t CountOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The public reference count, read by adding and dropping one.
inline ULONG RefCount(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

inline D3DSURFACE_DESC LevelDesc(IDirect3DBaseTexture9* texture, UINT level = 0) {
  D3DSURFACE_DESC desc = {};
  if (texture->GetType() == D3DRTYPE_CUBETEXTURE) {
    static_cast<IDirect3DCubeTexture9*>(texture)->GetLevelDesc(level, &desc);
  } else {
    static_cast<IDirect3DTexture9*>(texture)->GetLevelDesc(level, &desc);
  }
  return desc;
}

// The first texel of level 0 as a 32-bit value (the texture's format must have four-byte texels).
inline uint32_t FirstTexel32(IDirect3DTexture9* texture) {
  D3DLOCKED_RECT locked = {};
  if (FAILED(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY))) return 0xDEADBEEF;
  uint32_t v;
  std::memcpy(&v, locked.pBits, 4);
  texture->UnlockRect(0);
  return v;
}

inline uint8_t FirstByte(IDirect3DTexture9* texture, UINT level = 0) {
  D3DLOCKED_RECT locked = {};
  if (FAILED(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY))) return 0;
  const uint8_t v = *static_cast<const uint8_t*>(locked.pBits);
  texture->UnlockRect(level);
  return v;
}

}  // namespace mapstest
