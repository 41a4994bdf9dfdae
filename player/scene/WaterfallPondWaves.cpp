// WaterWaveModifier: short-lived sine waves summed on a mesh's vertices.
#include "player/scene/WaterfallPond.h"

#include "engine/scene/GeomObject.h"
#include "engine/scene/Mesh.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include <crtrand.h>

namespace {

// Turns a wave length into the wave number k = 2π / length.
const float kTwoPi = 6.2831853f;

// Uniform in [low, high] from the platform's rand.
float RandomIn(float low, float high) { return low + (high - low) * (float(rand()) / float(RAND_MAX)); }

}  // namespace

// Calling Update here means the list starts with four waves.
WaterWaveModifier::WaterWaveModifier() { Update(); }

float WaterWaveModifier::Fade(Wave& wave) {
  // A zero or negative lifetime fades to 0, which also avoids dividing by zero.
  if (wave.lifetime <= 0.0f) return 0.0f;
  const float t = static_cast<float>(wave.timer.GetTime()) / wave.lifetime;
  if (t <= 0.0f || t >= 1.0f) return 0.0f;
  // For example, with lifetime 8, time 1 gives t = 0.125 and fade 0.5, and time 7 gives t = 0.875
  // and fade 0.5.
  if (t < 0.25f) return t / 0.25f;
  if (t > 0.75f) return (1.0f - t) / 0.25f;
  return 1.0f;
}

void WaterWaveModifier::Update() {
  while (m_Waves.size() < 4) {
    auto wave = std::make_unique<Wave>();
    D3DXVECTOR3 direction(RandomIn(-1.0f, 1.0f), RandomIn(-1.0f, 1.0f), 0.0f);
    // A random direction that is nearly zero falls back to the x axis before it is normalised.
    if (D3DXVec3LengthSq(&direction) < 1e-12f) direction = D3DXVECTOR3(1.0f, 0.0f, 0.0f);
    D3DXVec3Normalize(&wave->direction, &direction);
    wave->lifetime = RandomIn(5.0f, 10.0f);
    wave->length = RandomIn(4.0f, 8.0f);
    wave->speed = RandomIn(3.0f, 6.0f);
    // Amplitude stays at its default of 0 here.
    m_Waves.push_back(std::move(wave));
  }
  // Only the first expired wave is erased per call, and the break is needed because erase
  // invalidates the iterator. The list can then hold three waves until the next call refills it.
  for (auto it = m_Waves.begin(); it != m_Waves.end(); ++it) {
    if ((*it)->timer.GetTime() >= (*it)->lifetime) {
      m_Waves.erase(it);
      break;
    }
  }
}

void WaterWaveModifier::Apply(GeomObject* object) {
  Mesh* mesh = object ? object->GetMesh(0) : nullptr;
  if (!mesh || !mesh->m_pVertexBuffer || !(mesh->m_dwFVF & D3DFVF_XYZ)) return;
  uint8_t* vertices = static_cast<uint8_t*>(mesh->m_pVertexBuffer->GetData(true));
  if (!vertices) return;
  const bool normals = (mesh->m_dwFVF & D3DFVF_NORMAL) != 0;
  for (uint32_t v = 0; v < mesh->m_nVertices; ++v) {
    // Position floats start at the vertex; with a normal present, it follows at p + 3.
    float* p = reinterpret_cast<float*>(vertices + size_t(v) * mesh->m_nStride);
    float height = 0.0f, dx = 0.0f, dy = 0.0f;
    for (const auto& wave : m_Waves) {
      const float k = kTwoPi / wave->length;
      const float a = wave->amplitude * Fade(*wave);
      // The phase is k·(d·p) − speed·k·t, so each crest moves along its direction at the wave's
      // speed.
      const float phase = k * (wave->direction.x * p[0] + wave->direction.y * p[1]) -
                          wave->speed * k * static_cast<float>(wave->timer.GetTime());
      height += a * std::sin(phase);
      // The height's derivative along the wave direction, split into x and y gradients.
      const float slope = a * k * std::cos(phase);
      dx += slope * wave->direction.x;
      dy += slope * wave->direction.y;
    }
    p[2] = height;
    if (normals) {
      // (−dx, −dy, 1), normalised, is the surface normal of the summed height field.
      D3DXVECTOR3 n(-dx, -dy, 1.0f);
      D3DXVec3Normalize(&n, &n);
      std::memcpy(p + 3, &n, sizeof(n));
    }
  }
}
