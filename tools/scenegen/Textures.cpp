#include "tools/scenegen/Textures.h"

#include <algorithm>
#include <cmath>

#include <d3dx9math.h>

#include "tools/scenegen/Procedural.h"

namespace scenebuild {

namespace {

struct Rgb {
  float r, g, b;
};
Rgb Mix(Rgb a, Rgb b, float t) { return {Lerp(a.r, b.r, t), Lerp(a.g, b.g, t), Lerp(a.b, b.b, t)}; }

// Height in [0, 1] of the pattern at (u, v) in [0, 1) (tiles with period 1); alpha through *alpha.
float Height(Pattern p, float u, float v, uint32_t seed, float* alpha) {
  *alpha = 1.0f;
  const float n8 = Fbm(u * 8, v * 8, seed, 4, 8);
  switch (p) {
    case Pattern::Wood:
    case Pattern::Bark: {
      const float grain = Fbm(u * 4, v * 32, seed, 3, 4);
      const float rings = 0.5f + 0.5f * std::sin((u * 24 + grain * 6) * D3DX_PI);
      return p == Pattern::Bark ? 0.6f * Fbm(u * 16, v * 4, seed, 4, 16) + 0.4f * rings : 0.3f * rings + 0.7f * grain;
    }
    case Pattern::Planks: {
      const float board = std::floor(v * 6);
      const float edge = std::min(std::fabs(v * 6 - board), std::fabs(v * 6 - board - 1)) < 0.04f ? 0.0f : 1.0f;
      return edge * (0.5f + 0.5f * Fbm(u * 32, (v * 6 + board * 3.1f) * 2, seed, 3, 32));
    }
    case Pattern::Roof: {
      const float row = std::floor(v * 8);
      const float x = u * 8 + (static_cast<int>(row) % 2) * 0.5f;
      const float fx = x - std::floor(x), fy = v * 8 - row;
      return (0.6f + 0.4f * fy) * (fx > 0.06f ? 1.0f : 0.3f) * (0.8f + 0.2f * n8);
    }
    case Pattern::Pebbles:
    case Pattern::Silt: {
      float best = 9;
      const float scale = p == Pattern::Pebbles ? 10.0f : 24.0f;
      const int cells = static_cast<int>(scale);
      const float cx = u * scale, cy = v * scale;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const int ix = static_cast<int>(std::floor(cx)) + dx, iy = static_cast<int>(std::floor(cy)) + dy;
          const float jx = ValueNoise(static_cast<float>(((ix % cells) + cells) % cells) + 0.5f,
                                      static_cast<float>(((iy % cells) + cells) % cells) + 0.5f, seed + 1) ;
          const float jy = ValueNoise(static_cast<float>(((iy % cells) + cells) % cells) + 0.3f,
                                      static_cast<float>(((ix % cells) + cells) % cells) + 0.7f, seed + 2);
          const float ddx = cx - (ix + jx), ddy = cy - (iy + jy);
          best = std::min(best, ddx * ddx + ddy * ddy);
        }
      }
      return Clamp01(1.0f - std::sqrt(best) * 1.4f) * (0.7f + 0.3f * n8);
    }
    case Pattern::Leaves:
    case Pattern::Treeline:
    case Pattern::TreelineAlpha: {
      const float clump = Fbm(u * 6, v * 6, seed, 5, 6);
      *alpha = SmoothStep(0.45f, 0.6f, clump);
      if (p != Pattern::Leaves) *alpha *= SmoothStep(0.05f, 0.35f, v + 0.25f * (clump - 0.5f));
      return clump;
    }
    case Pattern::GrassBlades:
    case Pattern::Weed: {
      const float blade = 0.5f + 0.5f * std::sin(u * 2 * D3DX_PI * 24 + 3 * Fbm(u * 4, v * 2, seed, 2, 4));
      const float top = (1.0f - v) * (0.6f + 0.4f * ValueNoise(u * 48, 0.5f, seed, 48));
      *alpha = blade > 0.55f && v > top * 0.2f ? 1.0f : 0.0f;
      *alpha *= SmoothStep(0.0f, 0.15f, v);
      return blade * (0.4f + 0.6f * v);
    }
    case Pattern::FallingWater:
    case Pattern::FallingWaterAlpha: {
      const float streak = Fbm(u * 32, v * 2, seed, 4, 32);
      if (p == Pattern::FallingWaterAlpha) *alpha = 0.45f + 0.5f * streak;
      return streak;
    }
    case Pattern::Mist:
    case Pattern::Glow:
    case Pattern::Sun: {
      const float dx = u - 0.5f, dy = v - 0.5f, r = std::sqrt(dx * dx + dy * dy) * 2;
      const float soft = Clamp01(1.0f - r);
      const float detail = p == Pattern::Mist ? Fbm(u * 6, v * 6, seed, 4, 6) : 1.0f;
      *alpha = p == Pattern::Sun ? Clamp01(std::pow(soft, 1.5f) + (r < 0.25f ? 1.0f : 0.0f))
                                 : std::pow(soft, 2.0f) * detail;
      return 0.7f + 0.3f * soft;
    }
    case Pattern::Ray: {
      const float across = std::fabs(u - 0.5f) * 2;
      *alpha = Clamp01(1.0f - across) * Clamp01(1.0f - across) * SmoothStep(0.0f, 0.2f, v) *
               SmoothStep(1.0f, 0.5f, v) * (0.75f + 0.25f * Fbm(u * 8, v * 2, seed, 2, 8));
      return Clamp01((1 - v) * (0.5f + 0.5f * Fbm(u * 6, v * 3, seed + 5, 3, 6)) + 0.2f * (1 - across));
    }
    case Pattern::ClockFace: {
      const float dx = u - 0.5f, dy = v - 0.5f, r = std::sqrt(dx * dx + dy * dy);
      const float a = std::atan2(dy, dx) / (2 * D3DX_PI) * 12;
      const bool tick = r > 0.38f && r < 0.45f && std::fabs(a - std::round(a)) < 0.08f;
      return r > 0.48f ? 0.3f : (tick ? 0.05f : 0.9f - 0.1f * n8);
    }
    case Pattern::BrassMask: {
      const float h = 0.3f + 0.7f * Fbm(u * 4, v * 4, seed, 3, 4);
      *alpha = h;
      return h;
    }
    case Pattern::GlassTint: {
      // Mostly clear: the glass effects take the tint map's alpha as the pane's own opacity.
      *alpha = 0.08f + 0.08f * n8;
      return n8;
    }
    default: return n8;
  }
}

Rgb Colour(Pattern p, float h) {
  switch (p) {
    case Pattern::Grass: return Mix({0.22f, 0.40f, 0.10f}, {0.46f, 0.66f, 0.22f}, h);
    case Pattern::Dirt: return Mix({0.42f, 0.34f, 0.22f}, {0.66f, 0.56f, 0.40f}, h);
    case Pattern::Sand: return Mix({0.62f, 0.55f, 0.40f}, {0.85f, 0.78f, 0.60f}, h);
    case Pattern::Pebbles: return Mix({0.25f, 0.24f, 0.22f}, {0.70f, 0.66f, 0.60f}, h);
    case Pattern::Silt: return Mix({0.20f, 0.22f, 0.16f}, {0.42f, 0.40f, 0.30f}, h);
    case Pattern::Rock: return Mix({0.28f, 0.27f, 0.26f}, {0.62f, 0.60f, 0.56f}, h);
    case Pattern::Moss: return Mix({0.12f, 0.24f, 0.06f}, {0.34f, 0.46f, 0.14f}, h);
    case Pattern::Bark: return Mix({0.18f, 0.12f, 0.08f}, {0.42f, 0.32f, 0.22f}, h);
    case Pattern::Leaves: return Mix({0.10f, 0.28f, 0.06f}, {0.40f, 0.62f, 0.16f}, h);
    case Pattern::Treeline:
    case Pattern::TreelineAlpha: return Mix({0.08f, 0.20f, 0.08f}, {0.24f, 0.40f, 0.16f}, h);
    case Pattern::GrassBlades: return Mix({0.14f, 0.32f, 0.06f}, {0.50f, 0.70f, 0.22f}, h);
    case Pattern::Weed: return Mix({0.06f, 0.22f, 0.10f}, {0.24f, 0.46f, 0.20f}, h);
    case Pattern::Plaster: return Mix({0.78f, 0.74f, 0.66f}, {0.94f, 0.91f, 0.84f}, h);
    case Pattern::Wood: return Mix({0.30f, 0.16f, 0.08f}, {0.56f, 0.34f, 0.18f}, h);
    case Pattern::Planks: return Mix({0.22f, 0.12f, 0.06f}, {0.62f, 0.40f, 0.22f}, h);
    case Pattern::Roof: return Mix({0.16f, 0.18f, 0.20f}, {0.36f, 0.40f, 0.44f}, h);
    case Pattern::Brass: return Mix({0.55f, 0.40f, 0.14f}, {0.90f, 0.74f, 0.36f}, h);
    case Pattern::BrassMask: return {h, h, h};
    case Pattern::Porcelain: return Mix({0.82f, 0.84f, 0.88f}, {0.98f, 0.98f, 1.0f}, h);
    case Pattern::GlassTint: return Mix({0.78f, 0.86f, 0.88f}, {0.92f, 0.96f, 0.98f}, h);
    case Pattern::WaterColour: return Mix({0.06f, 0.16f, 0.18f}, {0.16f, 0.30f, 0.32f}, h);
    case Pattern::Tea: return Mix({0.45f, 0.25f, 0.06f}, {0.65f, 0.40f, 0.12f}, h);
    case Pattern::FallingWater:
    case Pattern::FallingWaterAlpha: return Mix({0.55f, 0.68f, 0.72f}, {0.95f, 0.98f, 1.0f}, h);
    case Pattern::Mist: return Mix({0.80f, 0.84f, 0.86f}, {1.0f, 1.0f, 1.0f}, h);
    case Pattern::Glow: return Mix({1.0f, 0.62f, 0.25f}, {1.0f, 0.90f, 0.65f}, h);
    case Pattern::Sun: return Mix({1.0f, 0.80f, 0.50f}, {1.0f, 0.97f, 0.90f}, h);
    case Pattern::Ray: return Mix({0.85f, 0.62f, 0.32f}, {1.0f, 0.97f, 0.90f}, h);
    case Pattern::Hills: return Mix({0.22f, 0.30f, 0.28f}, {0.40f, 0.50f, 0.46f}, h);
    case Pattern::ClockFace: return Mix({0.08f, 0.07f, 0.06f}, {0.96f, 0.93f, 0.84f}, h);
    case Pattern::Ceiling: return Mix({0.40f, 0.28f, 0.18f}, {0.66f, 0.50f, 0.34f}, h);
    case Pattern::Skin: return Mix({0.70f, 0.52f, 0.42f}, {0.92f, 0.74f, 0.62f}, h);
    case Pattern::Cloth: return Mix({0.18f, 0.24f, 0.46f}, {0.40f, 0.50f, 0.78f}, h);
  }
  return {h, h, h};
}

bool KeepsAlpha(Pattern p) {
  switch (p) {
    case Pattern::Mist: case Pattern::Glow: case Pattern::Sun: case Pattern::Ray: case Pattern::FallingWaterAlpha:
    case Pattern::TreelineAlpha: case Pattern::GrassBlades: case Pattern::Weed: case Pattern::GlassTint: return true;
    default: return false;
  }
}

}  // namespace

Image MakePattern(Pattern pattern, int size, const std::string& seedName) {
  const uint32_t seed = static_cast<uint32_t>(NameHash(seedName));
  Image image(size, size);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      float alpha;
      const float u = (x + 0.5f) / size, v = (y + 0.5f) / size;
      const float h = Height(pattern, u, v, seed, &alpha);
      const Rgb c = Colour(pattern, h);
      // Leaves keep their mask in a separate alpha texture; their own alpha stays opaque.
      image.Set(x, y, c.r, c.g, c.b, KeepsAlpha(pattern) ? alpha : 1.0f);
    }
  }
  return image;
}

Image MakeAlphaMask(Pattern pattern, int size, const std::string& seedName) {
  const uint32_t seed = static_cast<uint32_t>(NameHash(seedName));
  Image image(size, size);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      float alpha;
      Height(pattern, (x + 0.5f) / size, (y + 0.5f) / size, seed, &alpha);
      image.Set(x, y, alpha, alpha, alpha, alpha);
    }
  }
  return image;
}

Image MakeNormalMap(Pattern pattern, int size, const std::string& seedName, float strength) {
  const uint32_t seed = static_cast<uint32_t>(NameHash(seedName));
  std::vector<float> h(static_cast<size_t>(size) * size);
  float alpha;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) h[y * size + x] = Height(pattern, (x + 0.5f) / size, (y + 0.5f) / size, seed, &alpha);
  Image image(size, size);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const float dx = h[y * size + (x + 1) % size] - h[y * size + (x + size - 1) % size];
      const float dy = h[((y + 1) % size) * size + x] - h[((y + size - 1) % size) * size + x];
      D3DXVECTOR3 n(-dx * strength, dy * strength, 1.0f);
      D3DXVec3Normalize(&n, &n);
      image.Set(x, y, n.x * 0.5f + 0.5f, n.y * 0.5f + 0.5f, n.z * 0.5f + 0.5f, 1.0f);
    }
  }
  return image;
}

Image MakeSteamFrame(int frame, int frames, int size) {
  Image image(size, size);
  const float phase = static_cast<float>(frame) / frames;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const float u = (x + 0.5f) / size, v = (y + 0.5f) / size;
      const float dx = (u - 0.5f) * 2, rise = 1.0f - v;
      const float width = 0.25f + 0.6f * rise;
      const float wisp = Fbm(u * 4 + 0.3f * std::sin(phase * 2 * D3DX_PI), v * 4 + phase * 4, 77u, 4, 0);
      const float density = Clamp01(1.0f - std::fabs(dx) / width) * SmoothStep(0.0f, 0.2f, v) *
                            SmoothStep(1.0f, 0.55f, rise) * (0.4f + 0.6f * wisp);
      image.Set(x, y, 0.92f + 0.08f * wisp, 0.92f + 0.08f * wisp, 0.94f + 0.06f * wisp, density);
    }
  }
  return image;
}

}  // namespace scenebuild
