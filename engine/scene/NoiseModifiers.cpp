// The noise modifiers and controllers, DisplaceByNoise, NoiseRecord and VertexWobble.
#include "engine/scene/NoiseModifiers.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/FastSqrt.h"
#include "engine/scene/GeomObject.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/PerlinNoise.h"
#include "engine/scene/Scene.h"

namespace {

// This is 2^-23. It is the threshold for an unchanged clock, for an angle treated as zero and for
// a ramp that applies at once.
constexpr float kFloatEpsilon = 1.1920929e-7f;

// The positions of a mesh's vertex slice: three floats at the start of every vertex. Null when the
// slice is missing or too short for its vertices.
uint8_t* VertexPositions(Mesh* mesh, bool modify) {
  // Twelve bytes are the three position floats, so a shorter stride cannot hold a position.
  if (!mesh || !mesh->m_pVertexBuffer || mesh->m_nStride < 12) return nullptr;
  // The product is taken in 64 bits, so a large vertex count times the stride cannot wrap and slip
  // past the size check.
  if (static_cast<uint64_t>(mesh->m_pVertexBuffer->GetSize()) <
      static_cast<uint64_t>(mesh->m_nVertices) * mesh->m_nStride) {
    return nullptr;
  }
  return static_cast<uint8_t*>(mesh->m_pVertexBuffer->GetData(modify));
}

// Copying bytes works at whatever offset the stride lands on, aligned or not.
D3DXVECTOR3 ReadPosition(const uint8_t* vertex) {
  D3DXVECTOR3 p;
  std::memcpy(&p.x, vertex, 12);
  return p;
}

void WritePosition(uint8_t* vertex, const D3DXVECTOR3& p) { std::memcpy(vertex, &p.x, 12); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// MaxNoiseModifier

MaxNoiseModifier::MaxNoiseModifier() : m_Clock(nullptr, 1.0f) {}

void MaxNoiseModifier::SetParameters(float scale, float speed, float phase, const D3DXVECTOR3& strength,
                                     bool falloff) {
  // Scale, speed and strength are read directly by Apply on every update, so changing them needs
  // no rebuild.
  if (phase != m_fPhase || falloff != m_bFalloff) m_bSetUp = false;
  m_fScale = scale;
  m_fSpeed = speed;
  m_fPhase = phase;
  m_vStrength = strength;
  m_bFalloff = falloff;
}

void MaxNoiseModifier::SetPhase(float phase) {
  m_fPhase = phase;
  m_bSetUp = false;
}

void MaxNoiseModifier::SetFalloff(bool falloff) {
  m_bFalloff = falloff;
  m_bSetUp = false;
}

void MaxNoiseModifier::SetCameraFade(bool on, float start, float end) {
  m_bCameraFade = on;
  m_fFadeStart = start;
  m_fFadeEnd = end;
}

void MaxNoiseModifier::SetDrift(const D3DXVECTOR3& velocity, float step) {
  m_vDriftVelocity = velocity;
  m_fDriftStep = step;
}

void MaxNoiseModifier::SetUp(Object* object) {
  GeomObject* geom = static_cast<GeomObject*>(object);
  m_bSetUp = true;
  const size_t meshCount = geom->m_meshes.size();
  m_records.assign(meshCount, std::vector<VertexRecord>());
  // This only grows, so rest positions captured earlier survive a rebuild and the displaced buffer
  // is never taken as rest.
  if (m_restPositions.size() < meshCount) m_restPositions.resize(meshCount);
  for (size_t i = 0; i < meshCount; ++i) {
    Mesh* mesh = geom->m_meshes[i].get();
    std::vector<D3DXVECTOR3>& rest = m_restPositions[i];
    // Capture happens once per mesh slot. Before it, the buffer gets dynamic usage added to its
    // existing usage, because Apply rewrites it on every update.
    if (rest.empty() && mesh) {
      mesh->SetVertexBufferUsage((mesh->m_pVertexBuffer ? mesh->m_pVertexBuffer->GetUsage() : 0) | D3DUSAGE_DYNAMIC);
      if (const uint8_t* data = VertexPositions(mesh, false)) {
        rest.reserve(mesh->m_nVertices);
        for (uint32_t v = 0; v < mesh->m_nVertices; ++v) rest.push_back(ReadPosition(data + v * mesh->m_nStride));
      }
    }
    float largest = 0.0f;
    std::vector<VertexRecord>& records = m_records[i];
    records.reserve(rest.size());
    for (const D3DXVECTOR3& r : rest) {
      // Without falloff the distance is 0 and the weight stays 1, so every vertex gets the full
      // displacement.
      const float distance = m_bFalloff ? D3DXVec3Length(&r) : 0.0f;
      largest = std::max(largest, distance);
      records.push_back(VertexRecord{r.x, r.y, r.z, distance, 1.0f});
    }
    if (m_bFalloff) {
      // A mesh whose vertices all sit at its origin has no falloff to spread: weight 0.
      for (VertexRecord& record : records) {
        // The weight is the squared fraction of the farthest distance from the mesh origin:
        // vertices at 1 and 2 units get weights 0.25 and 1.
        const float ratio = largest > 0.0f ? record.distance / largest : 0.0f;
        record.weight = ratio * ratio;
      }
    }
  }
}

void MaxNoiseModifier::Apply(Object* object) {
  if (!object || !object->IsGeometry()) return;
  if (!m_bSetUp) SetUp(object);
  const float now = static_cast<float>(m_Clock.GetTime());
  // Two updates at the same clock reading do nothing the second time, so the phase never advances
  // twice for one time.
  if (std::fabs(now - m_fLastClock) < kFloatEpsilon) return;
  // The phase accumulates speed times delta, so a speed change alters the rate of the noise
  // without making it jump.
  m_fAccumulatedPhase += m_fSpeed * m_Clock.GetDelta();
  m_fLastClock = now;

  float u = 1.0f;
  if (m_bCameraFade) {
    Camera* camera = Scene::GetPublishedCamera();
    // With no published camera the update returns, and the buffer keeps the positions from the
    // last update.
    if (!camera) return;
    const float* a = object->GetWorldPosition();
    const float* b = camera->GetWorldPosition();
    const D3DXVECTOR3 offset(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
    const float d = D3DXVec3Length(&offset);
    // The strength is full up to the fade start, falls linearly to the end and stops at or past
    // the end. Example: start 10, end 30, distance 25 gives u = 0.25. Equal start and end return
    // before the division.
    if (d > m_fFadeStart) {
      if (d >= m_fFadeEnd) return;
      u = (m_fFadeEnd - d) / (m_fFadeEnd - m_fFadeStart);
    }
  }
  // The drift grows by velocity times step once per performed update, regardless of elapsed time,
  // and shifts where the noise is sampled.
  m_vDrift += m_vDriftVelocity * m_fDriftStep;

  GeomObject* geom = static_cast<GeomObject*>(object);
  const float T = m_fAccumulatedPhase + m_fPhase;
  const float s = m_fScale;
  // Meshes added after set-up have no records and are skipped. The minimum with the vertex count
  // keeps the writes inside a mesh that now has fewer vertices.
  for (size_t i = 0; i < m_records.size() && i < geom->m_meshes.size(); ++i) {
    Mesh* mesh = geom->m_meshes[i].get();
    uint8_t* data = VertexPositions(mesh, true);
    if (!data) continue;
    const std::vector<VertexRecord>& records = m_records[i];
    const size_t count = std::min<size_t>(records.size(), mesh->m_nVertices);
    for (size_t v = 0; v < count; ++v) {
      const VertexRecord& R = records[v];
      // Each axis samples noise from the other two scaled rest coordinates plus drift, with time
      // third. Positions are rebuilt from rest every time, so the displacement never accumulates.
      const float A = s * R.y + m_vDrift.y;
      const float B = s * R.z + m_vDrift.z;
      const float C = s * R.x + m_vDrift.x;
      const float w = m_bFalloff ? R.weight : 1.0f;
      const D3DXVECTOR3 p(R.x + u * m_vStrength.x * PerlinNoise(A, B, T) * w,
                          R.y + u * m_vStrength.y * PerlinNoise(C, B, T) * w,
                          R.z + u * m_vStrength.z * PerlinNoise(C, A, T) * w);
      WritePosition(data + v * mesh->m_nStride, p);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// NoiseGenerator and the controllers

NoiseGenerator::NoiseGenerator()
    : m_Clocks{CLocalTimer(nullptr, 1.0f), CLocalTimer(nullptr, 1.0f), CLocalTimer(nullptr, 1.0f)},
      m_fPhases{1.1754944e-38f, 1.1754944e-38f, 1.1754944e-38f},
      m_RampClock(nullptr, 1.0f) {}

void NoiseGenerator::SetFrequency(float frequency) {
  for (CLocalTimer& clock : m_Clocks) clock.SetSpeed(frequency);
}

void NoiseGenerator::SetFrequency(const D3DXVECTOR3& frequency) {
  m_Clocks[0].SetSpeed(frequency.x);
  m_Clocks[1].SetSpeed(frequency.y);
  m_Clocks[2].SetSpeed(frequency.z);
}

D3DXVECTOR3 NoiseGenerator::GetFrequency() {
  return D3DXVECTOR3(m_Clocks[0].GetSpeed(), m_Clocks[1].GetSpeed(), m_Clocks[2].GetSpeed());
}

// Switching to signed mode turns the limits off. An axis whose strength is within 1e-6 of zero
// keeps its previous on or off state.
void NoiseGenerator::SetStrength(float strength) {
  m_vStrength = D3DXVECTOR3(strength, strength, strength);
  m_bSigned = true;
  m_bUseLimits = false;
  if (std::fabs(strength) > 1e-6f) m_bAxis[0] = m_bAxis[1] = m_bAxis[2] = true;
}

void NoiseGenerator::SetStrength(const D3DXVECTOR3& strength) {
  m_vStrength = strength;
  m_bSigned = true;
  m_bUseLimits = false;
  const float* s = &strength.x;
  for (int i = 0; i < 3; ++i) {
    if (std::fabs(s[i]) > 1e-6f) m_bAxis[i] = true;
  }
}

// The upper limit is stored in m_vStrength, which is why GetLimits returns that member as the
// upper bound.
void NoiseGenerator::SetLimits(const D3DXVECTOR3& upper, const D3DXVECTOR3& lower) {
  m_vStrength = upper;
  m_vLower = lower;
  m_bSigned = false;
  m_bUseLimits = true;
  const float* u = &upper.x;
  const float* l = &lower.x;
  for (int i = 0; i < 3; ++i) {
    // An axis is switched on if either limit is non-zero; limits of (0, 0) leave it as it was.
    if (std::fabs(u[i]) > 1e-6f || std::fabs(l[i]) > 1e-6f) m_bAxis[i] = true;
  }
}

// The ramp clock runs at 1 / rampTime, so its time reaches 1 when the ramp ends: rampTime 2 gives
// speed 0.5. The ramp starts from the scale as last evaluated.
void NoiseGenerator::SetOverallScale(float value, float rampTime) {
  if (rampTime >= kFloatEpsilon) {
    m_fRampStart = m_fOverallScale;
    m_fRampEnd = value;
    m_bRamping = true;
    m_RampClock.SetTime(0.0f);
    m_RampClock.SetSpeed(1.0f / rampTime);
  } else {
    m_fOverallScale = value;
  }
}

const float* NoiseGenerator::Evaluate() {
  static float s_result[3];
  // The phases start at the constructor's marker, and the first evaluation replaces it with the
  // seeds. After that first evaluation, SetSeed no longer changes the phases.
  if (m_fPhases[0] == 1.1754944e-38f) {
    m_fPhases[0] = m_vSeeds.x;
    m_fPhases[1] = m_vSeeds.y;
    m_fPhases[2] = m_vSeeds.z;
  }
  const D3DXVECTOR3& p = m_vPosition;
  const D3DXVECTOR3& s = m_vScale;
  float v[3] = {0.0f, 0.0f, 0.0f};
  // Each channel puts its own clock time plus phase in a different argument slot (X third, Y
  // second, Z first). Switched-off axes stay 0.
  if (m_bAxis[0]) v[0] = PerlinNoise(p.y * s.y, p.z * s.z, static_cast<float>(m_Clocks[0].GetTime()) + m_fPhases[0]);
  if (m_bAxis[1]) v[1] = PerlinNoise(p.x * s.x, static_cast<float>(m_Clocks[1].GetTime()) + m_fPhases[1], p.z * s.z);
  if (m_bAxis[2]) v[2] = PerlinNoise(static_cast<float>(m_Clocks[2].GetTime()) + m_fPhases[2], p.x * s.x, p.y * s.y);
  const float* strength = &m_vStrength.x;
  const float* lower = &m_vLower.x;
  for (int i = 0; i < 3; ++i) {
    if (!m_bAxis[i]) continue;
    // (v + 1) / 2 maps -1 to 0 and 1 to 1, and the limits then interpolate: lower 2, upper 6 and
    // noise 0 give 0.5, then 4.
    if (!m_bSigned) v[i] = (v[i] + 1.0f) * 0.5f;
    v[i] = m_bUseLimits ? lower[i] + (strength[i] - lower[i]) * v[i] : v[i] * strength[i];
  }
  // The ramp advances only when Evaluate runs. Once the ramp clock reaches 1, the end value is
  // fixed and ramping stops.
  if (m_bRamping) {
    const float r = static_cast<float>(m_RampClock.GetTime());
    if (r >= 1.0f) {
      m_fOverallScale = m_fRampEnd;
      m_bRamping = false;
    } else {
      m_fOverallScale = m_fRampStart + r * (m_fRampEnd - m_fRampStart);
    }
  }
  for (int i = 0; i < 3; ++i) s_result[i] = v[i] * m_fOverallScale;
  return s_result;
}

namespace {

// A moved node is no longer static.
void SetNoisyWorld(Object* object, const D3DXMATRIX& world) {
  object->SetWorldMatrix(world);
  if (object->IsStatic()) object->ClearStatic();
}

}  // namespace

void NoiseRotationController::Apply(Object* object) {
  if (!object) return;
  const D3DXMATRIX& world = object->GetWorldMatrix();
  // Only this controller feeds the node's world translation to the generator; the other two sample
  // at whatever position was last set.
  m_Generator.SetPosition(D3DXVECTOR3(world._41, world._42, world._43));
  const float* angles = m_Generator.Evaluate();
  D3DXMATRIX R[3];
  for (int i = 0; i < 3; ++i) D3DXMatrixIdentity(&R[i]);
  // An angle within 2^-23 of zero leaves its factor as the identity.
  if (std::fabs(angles[0]) > kFloatEpsilon) D3DXMatrixRotationX(&R[0], angles[0]);
  if (std::fabs(angles[1]) > kFloatEpsilon) D3DXMatrixRotationY(&R[1], angles[1]);
  if (std::fabs(angles[2]) > kFloatEpsilon) D3DXMatrixRotationZ(&R[2], angles[2]);
  D3DXMATRIX yx, yxz, W;
  // With D3DX row vectors the leftmost factor applies first, so Y, then X, then Z turn the node
  // before its existing world transform.
  D3DXMatrixMultiply(&yx, &R[1], &R[0]);
  D3DXMatrixMultiply(&yxz, &yx, &R[2]);
  D3DXMatrixMultiply(&W, &yxz, &world);
  SetNoisyWorld(object, W);
}

void NoisePositionController::Apply(Object* object) {
  if (!object) return;
  const float* move = m_Generator.Evaluate();
  D3DXMATRIX T, W;
  D3DXMatrixTranslation(&T, move[0], move[1], move[2]);
  // Translation on the right adds the offset in world axes after the existing transform.
  D3DXMatrixMultiply(&W, &object->GetWorldMatrix(), &T);
  SetNoisyWorld(object, W);
}

void NoiseScaleController::Apply(Object* object) {
  if (!object) return;
  const float* scale = m_Generator.Evaluate();
  D3DXMATRIX S, W;
  D3DXMatrixScaling(&S, scale[0], scale[1], scale[2]);
  // Scaling on the left acts in the node's local axes, before its existing transform.
  D3DXMatrixMultiply(&W, &S, &object->GetWorldMatrix());
  SetNoisyWorld(object, W);
}

// ---------------------------------------------------------------------------------------------
// DisplaceByNoise and NoiseRecord

D3DXVECTOR3 DisplaceByNoise(const D3DXVECTOR3& p, float t, const NoiseDisplacementParams& params) {
  const float f = params.frequency;
  // Frequency scales only the spatial inputs and timeFactor only the time, while a strength of 0
  // leaves that coordinate unchanged.
  const float tau = t * params.timeFactor;
  return D3DXVECTOR3(p.x + params.strengthX * PerlinNoise(p.y * f, p.z * f, tau),
                     p.y + params.strengthY * PerlinNoise(p.x * f, p.z * f, tau),
                     p.z + params.strengthZ * PerlinNoise(p.x * f, p.y * f, tau));
}

NoiseRecord::NoiseRecord() : values{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f} {}

// ---------------------------------------------------------------------------------------------
// VertexWobble

namespace {

// Shared by every wobble; made on first use.
CLocalTimer& WobbleClock() {
  static CLocalTimer clock(nullptr, 1.0f);
  return clock;
}

// Zero counts as positive, so a target of exactly 0 steps upwards.
float SignOf(float value) { return value < 0.0f ? -1.0f : 1.0f; }

// This spans 0 to 1 where RAND_MAX is 32767, as in the Windows C runtime, and it shares rand()'s
// global state.
float Random01() { return static_cast<float>(rand()) / 32767.0f; }

}  // namespace

VertexWobbleSettings VertexWobble::InitSettings(float amplitudeX, float amplitudeY, float amplitudeZ, float minSpeed,
                                                float maxSpeed) {
  VertexWobbleSettings s;
  const float amplitudes[3] = {amplitudeX, amplitudeY, amplitudeZ};
  for (int i = 0; i < 3; ++i) {
    // Only an amplitude above 0 enables an axis, so zero or negative amplitudes switch it off.
    s.axis[i] = amplitudes[i] > 0.0f;
    s.minAmplitude[i] = 0.0f;
    s.maxAmplitude[i] = amplitudes[i];
    s.minSpeed[i] = minSpeed;
    s.maxSpeed[i] = maxSpeed;
  }
  return s;
}

// The opposite sign to the old target's (negative after 0), with a fresh amplitude and speed.
void VertexWobble::NewTarget(WalkState& walk, int axis, float weight) {
  const VertexWobbleSettings& s = m_Settings;
  // Amplitude and speed are both scaled by the vertex weight. Example: range 0 to 2, draw 0.5 and
  // weight 0.5 give amplitude 0.5. A weight-0 vertex never moves.
  const float amplitude = (s.minAmplitude[axis] + Random01() * (s.maxAmplitude[axis] - s.minAmplitude[axis])) * weight;
  const float speed = (s.minSpeed[axis] + Random01() * (s.maxSpeed[axis] - s.minSpeed[axis])) * weight;
  walk.target[axis] = walk.target[axis] >= 0.0f ? -amplitude : amplitude;
  walk.speed[axis] = speed;
}

void VertexWobble::SetUp(Object* object, int64_t now) {
  GeomObject* geom = static_cast<GeomObject*>(object);
  m_bSetUp = true;
  // Weights here use the distance from the object's local position, whereas MaxNoiseModifier
  // measures from the mesh origin.
  const float* origin = object->GetLocalPosition();
  m_rest.assign(geom->m_meshes.size(), std::vector<RestRecord>());
  m_walks.assign(geom->m_meshes.size(), std::vector<WalkState>());
  for (size_t i = 0; i < geom->m_meshes.size(); ++i) {
    Mesh* mesh = geom->m_meshes[i].get();
    const uint8_t* data = VertexPositions(mesh, false);
    if (!data) continue;
    std::vector<RestRecord>& rest = m_rest[i];
    float largest = 0.0f;
    for (uint32_t v = 0; v < mesh->m_nVertices; ++v) {
      const D3DXVECTOR3 p = ReadPosition(data + v * mesh->m_nStride);
      const float dx = p.x - origin[0], dy = p.y - origin[1], dz = p.z - origin[2];
      const float distance = FastSqrt(dx * dx + dy * dy + dz * dz);
      largest = std::max(largest, distance);
      rest.push_back(RestRecord{p.x, p.y, p.z, 0.0f, distance});
    }
    // The weight is the linear fraction of the farthest distance: vertices at 1 and 2 units get
    // 0.5 and 1.
    for (RestRecord& r : rest) r.weight = largest > 0.0f ? r.distance / largest : 0.0f;
    // Each walk starts towards a first target drawn now; from all-zero states nothing would move.
    std::vector<WalkState>& walks = m_walks[i];
    walks.resize(rest.size());
    for (size_t v = 0; v < rest.size(); ++v) {
      WalkState& w = walks[v];
      // Zeroing sets every target to 0, so the first target drawn on each axis is negative.
      std::memset(&w, 0, sizeof w);
      for (int axis = 0; axis < 3; ++axis) {
        w.lastTime[axis] = now;
        if (m_Settings.axis[axis]) NewTarget(w, axis, rest[v].weight);
      }
    }
  }
}

void VertexWobble::Apply(Object* object) {
  if (!object || !object->IsGeometry()) return;
  const double seconds = WobbleClock().GetTime();
  // Seconds become whole milliseconds, the unit of lastTime and speed: 1.2347 s gives 1234.
  const int64_t now = static_cast<int64_t>(std::floor(seconds * 1000.0));
  // No member clears m_bSetUp, so the rest positions are read from the buffer only once.
  if (!m_bSetUp) SetUp(object, now);
  GeomObject* geom = static_cast<GeomObject*>(object);
  for (size_t i = 0; i < m_rest.size() && i < geom->m_meshes.size(); ++i) {
    Mesh* mesh = geom->m_meshes[i].get();
    uint8_t* data = VertexPositions(mesh, true);
    if (!data) continue;
    const size_t count = std::min<size_t>(m_rest[i].size(), mesh->m_nVertices);
    for (size_t v = 0; v < count; ++v) {
      const RestRecord& rest = m_rest[i][v];
      WalkState& walk = m_walks[i][v];
      // The walk continues from the buffer's current position, so each update adds only this step.
      D3DXVECTOR3 position = ReadPosition(data + v * mesh->m_nStride);
      float* p = &position.x;
      const float restAxis[3] = {rest.x, rest.y, rest.z};
      for (int axis = 0; axis < 3; ++axis) {
        if (!m_Settings.axis[axis]) continue;
        const float target = walk.target[axis];
        // The step is elapsed milliseconds times speed in the target's direction: speed 0.002 over
        // 50 ms moves 0.1 units.
        p[axis] += static_cast<float>(now - walk.lastTime[axis]) * SignOf(target) * walk.speed[axis];
        walk.lastTime[axis] = now;
        const float end = restAxis[axis] + target;
        // Passing rest plus target (or reaching it, for a negative target) snaps the position
        // there and draws a new target on the other side.
        if (SignOf(end - p[axis]) != SignOf(target)) {
          p[axis] = end;
          NewTarget(walk, axis, rest.weight);
        }
      }
      WritePosition(data + v * mesh->m_nStride, position);
    }
  }
}
