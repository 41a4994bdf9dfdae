// Pictures of both programs: the loading logo (RCDATA 104), the settings preview ("JPEGFILE" 150)
// and the program icon (one ICO file of four PNG images).
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>

#include "tools/scenegen/Content.h"
#include "tools/scenegen/Procedural.h"
#include "tools/scenegen/World.h"

namespace scenebuild {

namespace {

void Blend(Image& image, int x, int y, const D3DXVECTOR3& c, float a) {
  if (x < 0 || y < 0 || x >= image.width || y >= image.height || a <= 0) return;
  uint8_t* p = image.At(x, y);
  for (int k = 0; k < 3; ++k) p[k] = ToByte(Lerp(p[k] / 255.0f, (&c.x)[k], Clamp01(a)));
}

// Text drawn with FreeType; returns the pen advance in pixels, or -1 when the font cannot be used.
int DrawText(Image& image, FT_Face face, const std::string& text, int x, int baseline, const D3DXVECTOR3& colour) {
  int pen = x;
  for (unsigned char ch : text) {
    if (FT_Load_Char(face, ch, FT_LOAD_RENDER)) return -1;
    const FT_GlyphSlot g = face->glyph;
    for (unsigned row = 0; row < g->bitmap.rows; ++row) {
      for (unsigned col = 0; col < g->bitmap.width; ++col) {
        const float a = g->bitmap.buffer[row * g->bitmap.pitch + col] / 255.0f;
        Blend(image, pen + g->bitmap_left + static_cast<int>(col), baseline - g->bitmap_top + static_cast<int>(row), colour, a);
      }
    }
    pen += static_cast<int>(g->advance.x >> 6);
  }
  return pen - x;
}

int TextWidth(FT_Face face, const std::string& text) {
  int width = 0;
  for (unsigned char ch : text) {
    if (FT_Load_Char(face, ch, FT_LOAD_DEFAULT)) return 0;
    width += static_cast<int>(face->glyph->advance.x >> 6);
  }
  return width;
}

// A dusk landscape: sky gradient, two rows of hills, a pond with the hills' reflection.
void PaintMotif(Image& image, float dusk) {
  const int w = image.width, h = image.height;
  const float horizon = 0.62f * h;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const float u = static_cast<float>(x) / w;
      const float far = horizon - h * (0.16f + 0.12f * Fbm(u * 3, 1.0f, 51u, 4));
      const float near = horizon - h * (0.05f + 0.08f * Fbm(u * 5 + 9, 2.0f, 52u, 4));
      D3DXVECTOR3 c;
      const float sy = y < horizon ? y : 2 * horizon - y;  // mirrored below the horizon
      if (sy < far) {
        const float t = sy / far;
        c = D3DXVECTOR3(Lerp(0.03f, 0.20f, t), Lerp(0.05f, 0.16f, t), Lerp(0.12f, 0.22f, t)) * dusk;
      } else if (sy < near) {
        c = D3DXVECTOR3(0.07f, 0.10f, 0.12f) * dusk;
      } else {
        c = D3DXVECTOR3(0.04f, 0.07f, 0.06f) * dusk;
      }
      if (y >= horizon) {
        const float ripple = 0.85f + 0.15f * std::sin(y * 0.9f + 6 * Fbm(u * 8, y * 0.05f, 53u, 2));
        const float pond = std::fabs(u - 0.5f) < 0.42f - 0.5f * (y - horizon) / h ? 1.0f : 0.0f;
        c = pond > 0 ? c * 0.8f * ripple + D3DXVECTOR3(0.0f, 0.02f, 0.04f) : D3DXVECTOR3(0.03f, 0.05f, 0.03f) * dusk;
      }
      image.Set(x, y, c.x, c.y, c.z);
    }
  }
}

}  // namespace

Output BuildLogo(const std::string& fontFile) {
  Output out;
  out.name = "logo.jpg";
  Image image(1024, 384);
  PaintMotif(image, 1.0f);
  FT_Library library;
  FT_Face face;
  if (FT_Init_FreeType(&library)) {
    out.error = "logo.jpg: FreeType cannot start";
    return out;
  }
  if (FT_New_Face(library, fontFile.c_str(), 0, &face)) {
    FT_Done_FreeType(library);
    out.error = "logo.jpg: cannot read the font " + fontFile;
    return out;
  }
  // The product name large, the subtitle after it smaller, centred as one line.
  FT_Set_Pixel_Sizes(face, 0, 112);
  const int nameWidth = TextWidth(face, "Lumivale");
  FT_Set_Pixel_Sizes(face, 0, 56);
  const int subWidth = TextWidth(face, " 3D Screensaver");
  const int x = (1024 - nameWidth - subWidth) / 2, baseline = 220;
  FT_Set_Pixel_Sizes(face, 0, 112);
  DrawText(image, face, "Lumivale", x, baseline, D3DXVECTOR3(0.92f, 0.40f, 0.30f));
  FT_Set_Pixel_Sizes(face, 0, 56);
  DrawText(image, face, " 3D Screensaver", x + nameWidth, baseline, D3DXVECTOR3(0.86f, 0.88f, 0.90f));
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  out.bytes = WriteJpeg(image, 92);
  return out;
}

Output BuildPreview() {
  // A postcard of the pond seen from the lawn: the sky function above, a marched view of the ground below.
  Image image(152, 112);
  const D3DXVECTOR3 eye(6, 14, 5);
  const D3DXMATRIX frame = LookFrame(eye, D3DXVECTOR3(0, -14, 0));
  const D3DXVECTOR3 right(frame._11, frame._12, frame._13), up(frame._21, frame._22, frame._23),
      back(frame._31, frame._32, frame._33);
  const D3DXVECTOR3 sun = SunDirection();
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const float sx = (2 * (x + 0.5f) / image.width - 1) * 0.75f, sy = (1 - 2 * (y + 0.5f) / image.height) * 0.55f;
      D3DXVECTOR3 d = right * sx + up * sy - back;
      D3DXVec3Normalize(&d, &d);
      D3DXVECTOR3 c = SkyColor(d);
      float t = 0.5f;
      for (int step = 0; step < 160; ++step, t *= 1.04f) {
        const D3DXVECTOR3 p = eye + d * t;
        const float ground = GroundHeight(p.x, p.y);
        if (p.z <= std::max(ground, kWaterLevel)) {
          const D3DXVECTOR3 n = GroundNormal(p.x, p.y);
          const float light = 0.45f + 0.7f * std::max(0.0f, D3DXVec3Dot(&n, &sun));
          const bool pavilion = std::fabs(p.x - kPavilionX) < kPavilionHalfX && std::fabs(p.y - kPavilionY) < kPavilionHalfY;
          if (ground < kWaterLevel) {
            D3DXVECTOR3 r(d.x, d.y, -d.z);
            c = SkyColor(r) * 0.6f + D3DXVECTOR3(0.02f, 0.08f, 0.09f);
          } else if (pavilion) {
            c = D3DXVECTOR3(0.55f, 0.35f, 0.2f) * light;
          } else {
            const float g = Fbm(p.x * 0.3f, p.y * 0.3f, 61u, 3);
            c = D3DXVECTOR3(0.2f + 0.1f * g, 0.36f + 0.12f * g, 0.12f) * light;
          }
          c = c + (D3DXVECTOR3(0.8f, 0.84f, 0.88f) - c) * Clamp01(t / 400.0f);  // haze
          break;
        }
      }
      image.Set(x, y, c.x, c.y, c.z);
    }
  }
  return Output{"preview.jpg", WriteJpeg(image, 90), {}, ""};
}

namespace {

// A leaf over the rings of a ripple, 4x supersampled.
Image IconImage(int size) {
  Image image(size, size);
  const int ss = 4;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      D3DXVECTOR3 sum(0, 0, 0);
      float alpha = 0;
      for (int j = 0; j < ss; ++j) {
        for (int i = 0; i < ss; ++i) {
          const float u = (x + (i + 0.5f) / ss) / size * 2 - 1, v = (y + (j + 0.5f) / ss) / size * 2 - 1;
          const float r = std::sqrt(u * u + (v - 0.3f) * (v - 0.3f) * 4);
          D3DXVECTOR3 c(0, 0, 0);
          float a = 0;
          if (r < 0.95f) {
            const float ring = 0.5f + 0.5f * std::cos(r * 22);
            c = D3DXVECTOR3(0.10f, 0.35f + 0.2f * ring, 0.60f + 0.3f * ring), a = 1;
          }
          // The leaf: an ellipse tilted 35 degrees, with a lighter vein.
          const float ca = std::cos(0.6f), sa = std::sin(0.6f);
          const float lx = (u * ca + v * sa) / 0.78f, ly = (-u * sa + v * ca + 0.12f) / 0.38f;
          if (lx * lx + ly * ly < 1) {
            const bool vein = std::fabs(ly) < 0.06f;
            c = vein ? D3DXVECTOR3(0.75f, 0.92f, 0.45f) : D3DXVECTOR3(0.20f + 0.15f * lx, 0.62f, 0.18f), a = 1;
          }
          sum += c * a;
          alpha += a;
        }
      }
      const float n = static_cast<float>(ss * ss);
      if (alpha > 0) image.Set(x, y, sum.x / alpha, sum.y / alpha, sum.z / alpha, alpha / n);
      else image.Set(x, y, 0, 0, 0, 0);
    }
  }
  return image;
}

void Put16(std::string& out, uint16_t v) { out.append(reinterpret_cast<const char*>(&v), 2); }
void Put32(std::string& out, uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }

}  // namespace

Output BuildIcon() {
  const int sizes[4] = {256, 48, 32, 16};
  std::vector<std::string> pngs;
  for (int size : sizes) pngs.push_back(WritePng(IconImage(size)));
  std::string out;
  Put16(out, 0), Put16(out, 1), Put16(out, 4);
  uint32_t offset = 6 + 16 * 4;
  for (int i = 0; i < 4; ++i) {
    out.push_back(static_cast<char>(sizes[i] == 256 ? 0 : sizes[i]));
    out.push_back(static_cast<char>(sizes[i] == 256 ? 0 : sizes[i]));
    out.push_back(0), out.push_back(0);
    Put16(out, 1), Put16(out, 32);
    Put32(out, static_cast<uint32_t>(pngs[i].size()));
    Put32(out, offset);
    offset += static_cast<uint32_t>(pngs[i].size());
  }
  for (const std::string& png : pngs) out += png;
  return Output{"Lumivale.ico", out, {}, ""};
}

}  // namespace scenebuild
