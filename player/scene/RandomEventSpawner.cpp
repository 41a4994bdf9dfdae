/*
 * Runs each spawner item's fade cycle and keeps the spawner's active count in step with the items'
 * m_bActive flags. Update starts items first, then updates every item and counts down each one
 * that went inactive during its own update, so between calls m_nActiveCount equals the number of
 * active items. An item turns its clock time into an alpha, hides its object once its life has
 * ended, and otherwise writes alpha × max opacity × distance factor into the material's
 * DiffuseAlpha map.
 */
#include "player/scene/RandomEventSpawner.h"

#include "player/scene/TuningValues.h"

#include "engine/effects/Material.h"
#include "engine/scene/Scene.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// m_bActive starts false, so a new item stays idle until Start is called.
RandomEventItem::RandomEventItem(GeomObject* object) : m_Clock(nullptr, 1.0f), m_pObject(object) {}

// The argument order does not matter: (5, 2) and (2, 5) both give min 2 and max 5.
void RandomEventItem::SetHideCameraDistance(float a, float b) {
  m_fHideDistanceMin = std::min(a, b);
  m_fHideDistanceMax = std::max(a, b);
}

// Sets the clock back to 0, so the fades of the new run count from this call and nothing of a
// previous run carries over.
void RandomEventItem::Start(float show, float hide, float life) {
  m_fShowTime = show;
  m_fHideTime = hide;
  m_fLifeTime = life;
  m_bActive = true;
  m_Clock.SetTime(0.0f);
}

// The distance is measured from the line through the object's origin along its world Z axis, which
// is the matrix's third row. It equals length × sin, with sin taken as sqrt(1 − cos²). Example: a
// camera 3 along the axis and 4 off it gives length 5, cos 0.6 and distance 4. With hide distances
// 2 and 6, f = (4 − 2) / 4 = 0.5.
float RandomEventItem::DistanceFactor(const float* camera) const {
  const D3DXMATRIX& world = m_pObject->GetWorldMatrix();
  // The fourth row of the world matrix holds the object's position.
  const float* p = &world._41;
  const D3DXVECTOR3 v(camera[0] - p[0], camera[1] - p[1], camera[2] - p[2]);
  const float length = D3DXVec3Length(&v);
  float distance = 0.0f;  // a camera on the object's origin is on its axis
  if (length >= 1e-6f) {
    D3DXVECTOR3 axis(world._31, world._32, world._33);
    D3DXVec3Normalize(&axis, &axis);
    const float cosine = D3DXVec3Dot(&v, &axis) / length;
    // Rounding can lift cos^2 above 1; a degenerate axis gives no cosine at all.
    float square = cosine * cosine;
    if (!(square >= 0.0f)) square = 0.0f;
    if (square > 1.0f) square = 1.0f;
    distance = std::sqrt(1.0f - square) * length;
  }
  const float f = (distance - m_fHideDistanceMin) / (m_fHideDistanceMax - m_fHideDistanceMin);
  if (!(f > 0.0f)) return 0.0f;  // equal distances at the boundary give 0 / 0
  return f > 1.0f ? 1.0f : f;
}

// Example with show 1, hide 2 and life 10: at t 0.5 alpha is 0.5, from 1 to 8 it is 1, at 9 it is
// (10 − 9) / 2 = 0.5, and from 10 on the item goes inactive. When show is longer than life − hide,
// the fade-out branch overrides the fade-in.
void RandomEventItem::Update(Camera* camera) {
  float alpha = 1.0f;
  const float t = float(m_Clock.GetTime());
  if (t < m_fShowTime) alpha = t / m_fShowTime;
  if (t > m_fLifeTime - m_fHideTime) {
    if (t >= m_fLifeTime)
      m_bActive = false;
    else
      alpha = (m_fLifeTime - t) / m_fHideTime;
  }
  m_fAlpha = alpha;
  if (!m_bActive) {
    m_pObject->SetVisible(false, true);
    return;
  }
  const float opacity = alpha * 255.0f * m_fMaxOpacity;
  // Without a camera the distance fade is left out and the factor is 1.
  const float f = camera ? DistanceFactor(camera->GetWorldPosition()) : 1.0f;
  m_pObject->SetVisible(true, true);
  Mesh* mesh = m_pObject->GetMesh(0);
  Material* material = mesh ? mesh->GetMaterial() : nullptr;
  if (material) material->GetEffectState().DiffuseAlpha.SetAlpha(SaturatedByte(opacity * f));
}

float RandomEventSpawner::RandomRange(float a, float b) { return float(rand()) * 3.0518509e-05f * (b - a) + a; }

// Objects are hidden and stop writing depth before any run starts, so an idle item draws nothing.
void RandomEventSpawner::AddObject(GeomObject* object) {
  object->m_dwZWriteEnable = FALSE;
  object->SetVisible(false, true);
  m_Items.emplace_back(object);
}

void RandomEventSpawner::AddObjectsMatching(Scene& scene, const std::string& pattern) {
  scene.ForEachObjectMatching(pattern, [this](Object* object) {
    // Only geometry objects become items; other matches are skipped.
    if (object->GetType() == OBJECT_GEOMETRY) AddObject(static_cast<GeomObject*>(object));
  });
}

void RandomEventSpawner::SetMaxOpacity(float value) {
  for (RandomEventItem& item : m_Items) item.SetMaxOpacity(value);
}

void RandomEventSpawner::SetHideCameraDistance(float a, float b) {
  for (RandomEventItem& item : m_Items) item.SetHideCameraDistance(a, b);
}

// The storage is freed as well. The active count goes back to 0, so the next Update after new
// items are added starts with the initial batch; the time ranges and counts are kept.
void RandomEventSpawner::Clear() {
  m_Items.clear();
  m_Items.shrink_to_fit();
  m_nActiveCount = 0;
}

// Update calls this only while fewer items are active than exist, so idle is at least 1. Example:
// with 5 items, 2 of them active, and rand() 7, k is 1 and the second idle item in vector order
// starts.
void RandomEventSpawner::StartRandomIdleItem() {
  const unsigned idle = unsigned(m_Items.size()) - unsigned(m_nActiveCount);
  unsigned k = unsigned(rand()) % idle;
  for (RandomEventItem& item : m_Items) {
    if (item.m_bActive) continue;
    // k counts down over the idle items only; the idle item reached while k is 0 is the one
    // started.
    if (k-- != 0) continue;
    const float life = RandomRange(m_fLifeTimeMin, m_fLifeTimeMax);
    const float hide = RandomRange(m_fHideTimeMin, m_fHideTimeMax);
    const float show = RandomRange(m_fShowTimeMin, m_fShowTimeMax);
    item.Start(show, hide, life);
    ++m_nActiveCount;
    return;
  }
}

// While nothing runs, up to m_nInitialCount items start at once. After that, at most one more
// starts per frame, and only while the count is below m_nMaximumCount.
void RandomEventSpawner::Update(Camera* camera) {
  if (m_Items.empty()) return;
  const int itemCount = int(m_Items.size());
  if (m_nActiveCount == 0) {
    for (int i = 0; i < m_nInitialCount && m_nActiveCount < itemCount; ++i) StartRandomIdleItem();
  }
  if (m_nActiveCount < m_nMaximumCount && m_nActiveCount < itemCount) StartRandomIdleItem();
  for (RandomEventItem& item : m_Items) {
    const bool wasActive = item.m_bActive;
    item.Update(camera);
    if (wasActive && !item.m_bActive) --m_nActiveCount;
  }
}
