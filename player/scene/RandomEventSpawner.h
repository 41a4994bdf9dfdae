// Starts random items one after another while fewer than the wanted number run (the sun rays): each
// item shows its object, fades it in, holds it, fades it out and hides it over random times, and fades
// it further as the camera comes close to the object's own Z axis.
//
//   RandomEventItem     one object's run: its clock, times and fades
//   RandomEventSpawner  the items, the time ranges and counts, the choice of idle items
#pragma once

#include "engine/core/Timer.h"

#include <string>
#include <vector>

class Camera;
class GeomObject;
class Scene;

class RandomEventItem {
public:
  explicit RandomEventItem(GeomObject* object);

  void SetMaxOpacity(float value) { m_fMaxOpacity = value; }
  // The smaller of the two is the distance of full fade-out, the larger the distance of full show.
  void SetHideCameraDistance(float a, float b);
  void Start(float show, float hide, float life);
  void Update(Camera* camera);

  // The factor of the camera's distance from the object's Z axis: 0 at or inside the smaller hide
  // distance, 1 from the larger one on (also when both are equal).
  float DistanceFactor(const float* camera) const;

  CLocalTimer m_Clock;
  GeomObject* m_pObject;
  bool m_bActive = false;
  float m_fShowTime = 0.0f;
  float m_fHideTime = 0.0f;
  float m_fLifeTime = 0.0f;
  float m_fMaxOpacity = 1.0f;
  float m_fHideDistanceMin = 0.0f;
  float m_fHideDistanceMax = 0.001f;
  float m_fAlpha = 1.0f;
};

class RandomEventSpawner {
public:
  // The next rand() value r as r x 3.0518509e-05 x (b - a) + a: both bounds reachable, a above b allowed.
  static float RandomRange(float a, float b);

  // Room for every object that the pattern would add, so that later additions do not move the items.
  void Reserve(size_t count) { m_Items.reserve(count); }
  void AddObject(GeomObject* object);
  void AddObjectsMatching(Scene& scene, const std::string& pattern);
  void SetLifeTimeRange(float min, float max) { m_fLifeTimeMin = min, m_fLifeTimeMax = max; }
  void SetShowTimeRange(float min, float max) { m_fShowTimeMin = min, m_fShowTimeMax = max; }
  void SetHideTimeRange(float min, float max) { m_fHideTimeMin = min, m_fHideTimeMax = max; }
  void SetCounts(int initial, int maximum) { m_nInitialCount = initial, m_nMaximumCount = maximum; }
  void SetMaxOpacity(float value);
  void SetHideCameraDistance(float a, float b);
  // Once per frame; allocates nothing.
  void Update(Camera* camera);
  // Forgets every item (the objects belong to a scene that is going away).
  void Clear();

  const std::vector<RandomEventItem>& GetItems() const { return m_Items; }
  int GetActiveCount() const { return m_nActiveCount; }
  int GetInitialCount() const { return m_nInitialCount; }
  int GetMaximumCount() const { return m_nMaximumCount; }

private:
  // Starts the k-th idle item (k = rand() modulo the idle count) with three more draws: life, hide, show.
  void StartRandomIdleItem();

  std::vector<RandomEventItem> m_Items;
  float m_fLifeTimeMin = 0.0f, m_fLifeTimeMax = 0.0f;
  float m_fShowTimeMin = 0.0f, m_fShowTimeMax = 0.0f;
  float m_fHideTimeMin = 0.0f, m_fHideTimeMax = 0.0f;
  int m_nInitialCount = 0;
  int m_nMaximumCount = 0;
  int m_nActiveCount = 0;
};
