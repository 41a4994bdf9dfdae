// Screen rectangles of figures for the picture proofs: a skinned figure's own bounds describe its bind
// pose at the origin (GeomObject::GetScreenRect measures that), so its rectangle comes from the world
// positions its vertices had when last skinned.
//
//   ScreenRect         whole pixels, clipped to the frame
//   ProjectToScreen    a world point's viewport position under a camera
//   SkinnedFigureRect  the rectangle of a figure's skinned vertices
#pragma once

#include "engine/scene/Camera.h"
#include "engine/scene/GeomObject.h"
#include "engine/scene/Mesh.h"

#include <d3dx9math.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace figurerect {

struct ScreenRect {
  UINT left = 0, top = 0, right = 0, bottom = 0;
  bool Contains(UINT x, UINT y) const { return x >= left && x < right && y >= top && y < bottom; }
  size_t Area() const { return static_cast<size_t>(right - left) * (bottom - top); }
};

// False behind the camera.
inline bool ProjectToScreen(Camera* camera, const D3DXVECTOR3& world, UINT width, UINT height, D3DXVECTOR2* screen) {
  D3DXMATRIX viewProjection;
  D3DXMatrixMultiply(&viewProjection, &camera->m_matView, &camera->GetProjectionMatrix());
  D3DXVECTOR4 clip;
  D3DXVec3Transform(&clip, &world, &viewProjection);
  if (clip.w <= 0.0f) return false;
  screen->x = (clip.x / clip.w * 0.5f + 0.5f) * float(width);
  screen->y = (0.5f - clip.y / clip.w * 0.5f) * float(height);
  return true;
}

// Empty when no vertex is in front of the camera (or there is no figure).
inline ScreenRect SkinnedFigureRect(GeomObject* figure, Camera* camera, UINT width, UINT height) {
  float x0 = float(width), y0 = float(height), x1 = 0.0f, y1 = 0.0f;
  for (unsigned m = 0; Mesh* mesh = figure ? figure->GetMesh(m) : nullptr; ++m) {
    const uint8_t* vertices = static_cast<const uint8_t*>(mesh->m_pVertexBuffer->GetData(false));
    for (uint32_t v = 0; vertices && v < mesh->m_nVertices; ++v) {
      D3DXVECTOR3 p;
      std::memcpy(&p, vertices + static_cast<size_t>(v) * mesh->m_nStride, 12);
      D3DXVECTOR2 screen;
      if (!ProjectToScreen(camera, p, width, height, &screen)) continue;
      x0 = std::min(x0, screen.x), y0 = std::min(y0, screen.y);
      x1 = std::max(x1, screen.x), y1 = std::max(y1, screen.y);
    }
  }
  auto clip = [](float v, UINT size) { return static_cast<UINT>(std::clamp(v, 0.0f, float(size))); };
  ScreenRect r{clip(std::floor(x0), width), clip(std::floor(y0), height), clip(std::ceil(x1), width),
               clip(std::ceil(y1), height)};
  if (r.right <= r.left || r.bottom <= r.top) r = ScreenRect();
  return r;
}

}  // namespace figurerect
