// CameraInfo and CameraControl: filling, the group and camera choice, the change step with its run
// limits, the sequential walk, the fade factor, tuning and statistics.
#include "engine/scene/CameraControl.h"

#include <windows.h>

#include <algorithm>
#include <cmath>

#include "engine/core/Log.h"
#include "engine/scene/Camera.h"
#include "engine/scene/PerlinNoise.h"
#include "engine/tuning/TuningControl.h"

namespace {

// Tuning values are truncated to integers; one that is not finite or lies beyond int32 would make the
// conversion undefined, so it saturates (NaN reads 0).
int32_t TruncateToInt(float value) {
  if (!(value == value)) return 0;
  // 2147483647.0f is stored as 2^31, so every float from 2^31 up saturates, and every float that
  // reaches the cast fits after truncation.
  if (value >= 2147483647.0f) return 2147483647;
  if (value <= -2147483648.0f) return -2147483647 - 1;
  return static_cast<int32_t>(value);
}

}  // namespace

// ---- CameraInfo ----

CameraInfo::CameraInfo(Camera* camera, float speed, float cycleTime, int32_t group, int32_t kind)
    : m_bLastRunBackward((rand() & 1) != 0),
      m_pCamera(camera),
      m_fSpeed(speed),
      m_fCycleTime(cycleTime),
      m_nGroup(group),
      m_nKind(kind) {}

void CameraInfo::LogShown() const {
  // An entry without a node logs an empty name, followed by its shown count.
  LogMessage("%s, (%d)\n", m_pCamera ? m_pCamera->GetName().c_str() : "", m_nShown);
}

// ---- CameraControl: filling ----

CameraControl::CameraControl() : m_Clock(nullptr, 1.0f) {
  // List 0 receives the static cameras and list 1 all other kinds (see AddCamera). Both exist from
  // construction, so the selection and logging code dereferences them without checks.
  m_groupLists[0] = std::make_shared<CameraGroupList>();
  m_groupLists[1] = std::make_shared<CameraGroupList>();
}

CameraControl::~CameraControl() = default;

void CameraControl::AddCamera(const CameraInfo& info) {
  const int32_t index = info.GetGroup() - 1;
  if (index < 0) return;
  // Group numbers are indexed separately in each list, so group 2 of the static cameras and group
  // 2 of the others are different selectors.
  CameraGroupList& list = *m_groupLists[info.IsStatic() ? 0 : 1];
  while (list.GetCount() <= static_cast<size_t>(index)) list.Add(std::make_shared<CameraGroup>());
  // One shared copy is held by both its group and m_cameras, so counts kept by UpdateSequential
  // and the picks of the groups refer to the same record.
  CameraInfoPtr shared = std::make_shared<CameraInfo>(info);
  list.GetItem(static_cast<size_t>(index))->Add(shared);
  m_cameras.push_back(shared);
}

void CameraControl::AddGroupExclusions(const std::vector<int32_t>& groups) {
  for (int32_t a : groups) {
    for (int32_t b : groups) {
      // Stored by 0-based index; e.g. {2, 5} makes 1 exclude 4 and 4 exclude 1. Repeats are
      // absorbed by the set, and a group never excludes itself.
      if (a != b) m_groupExclusions[a - 1].insert(b - 1);
    }
  }
}

void CameraControl::AddStartGroup(int32_t group) {
  // Range is checked against list 1's current group count, so start groups must be added after the
  // cameras that create those groups.
  if (group > 0 && static_cast<size_t>(group) <= m_groupLists[1]->GetCount()) m_startGroups.Add(group - 1);
}

void CameraControl::SetInitialGroup(int32_t group) {
  // An out-of-range number leaves the existing start groups unchanged.
  if (group > 0 && static_cast<size_t>(group) <= m_groupLists[1]->GetCount()) {
    m_startGroups.Clear();
    m_startGroups.Add(group - 1);
  }
}

// ---- selection ----

CameraGroupListPtr CameraControl::SelectGroupList() {
  const int n = 2;
  for (int i = 0; i < n; ++i) {
    // m_nListRotation starts at 1, so list 1 is tried first. The double modulo keeps the index in
    // 0..1 for negative sums. Each successful SelectCamera advances the rotation, so the lists
    // alternate while both can offer a group.
    const int at = ((m_nListRotation + i) % n + n) % n;
    const CameraGroupListPtr& list = m_groupLists[at];
    if (list->GetCount() > 0 && !list->GetCandidates().empty()) return list;
  }
  return CameraGroupListPtr();
}

CameraGroupPtr CameraControl::SelectGroup() {
  CameraGroupListPtr list = SelectGroupList();
  if (!list) return CameraGroupPtr();
  // Exclusions are rebuilt on every call from the 0-based index of the previous group, whichever
  // list that group came from.
  list->ClearExclusions();
  if (m_nLastGroup >= 0) {
    for (int32_t excluded : m_groupExclusions[m_nLastGroup]) list->AddExclusion(excluded);
  }
  int32_t g = -1;
  if (m_startGroups.GetCount() > 0) {
    // A start group is used once: it is picked here and the set is cleared right after, so later
    // calls fall through to the list's own pick.
    m_startGroups.Pick();
    const int32_t at = m_startGroups.GetCurrentIndex();
    // A pick index outside the start set falls back to group 0.
    g = at >= 0 && static_cast<size_t>(at) < m_startGroups.GetCount() ? m_startGroups.GetItem(at) : 0;
    m_startGroups.Clear();
    // A start group is checked against list 1 only; in a shorter list it gives way to a normal pick.
    if (g >= 0 && static_cast<size_t>(g) < list->GetCount()) {
      // A forced group goes through CountUse in place of Pick.
      list->CountUse(list->GetItem(g));
    } else {
      g = -1;
    }
  }
  if (g < 0) {
    list->Pick();
    g = list->GetCurrentIndex();
  }
  // Stored even when -1, in which case the next call applies no exclusions.
  m_nLastGroup = g;
  if (g < 0 || static_cast<size_t>(g) >= list->GetCount()) return CameraGroupPtr();
  return list->GetItem(g);
}

CameraInfoPtr CameraControl::SelectCamera() {
  CameraGroupPtr group = SelectGroup();
  if (!group) return CameraInfoPtr();
  // Advanced only after a group is found, so a failed selection retries the same list order on the
  // next call.
  ++m_nListRotation;
  return group->PickItem();
}

// ---- changes ----

void CameraControl::FreezeCurrentCamera() {
  if (!m_pCurrent) return;
  Camera* node = m_pCurrent->GetCamera();
  // Only a started animation is slowed, and it is set to a near-zero speed rather than stopped.
  if (node && node->IsMatrixAnimationStarted(true)) node->SetMatrixAnimationSpeed(0.0001f);
}

int32_t CameraControl::CountForwardRun() {
  const int32_t before = m_nRunStreak;
  // Positive values count consecutive forward runs and negative values consecutive backward runs;
  // e.g. streak -2 becomes 1 and the call returns -2.
  m_nRunStreak = m_nRunStreak <= 0 ? 1 : m_nRunStreak + 1;
  return before;
}

int32_t CameraControl::CountBackwardRun() {
  const int32_t before = m_nRunStreak;
  // e.g. streak 3 becomes -1 and the call returns 2; streak -1 becomes -2 and the call returns -2.
  m_nRunStreak = m_nRunStreak <= 0 ? m_nRunStreak - 1 : -1;
  return before - 1;
}

// A camera that last ran forward joins a forward streak only below the minimum and breaks a backward
// one only at the maximum; one that last ran backward does the opposite.
bool CameraControl::ChooseBackward(const CameraInfo& info) const {
  const bool f = info.m_bLastRunBackward;
  const int32_t limitF = f ? m_nMaxForwards : m_nMinForwards;
  const int32_t limitB = f ? m_nMinBackwards : m_nMaxBackwards;
  const int32_t s = m_nRunStreak;
  // With the defaults (0, 3, 0, 2), a camera that last ran forward goes backward at streaks 0 and
  // -1 and forward at -2. One that last ran backward goes forward at streaks 0 to 2, backward at
  // 3, and forward at any negative streak.
  const bool forward = (s >= 0 && s < limitF) || (s < 0 && -s >= limitB);
  return !forward;
}

void CameraControl::StartCamera(CameraInfo& info) {
  Camera* node = info.GetCamera();
  const float speed = m_fSpeedFactor * info.GetSpeed();
  const uint32_t start = node ? node->GetAnimationStart() : 0;
  const uint32_t end = node ? node->GetAnimationEnd() : 0;
  if (info.IsReversive()) {
    const bool backward = ChooseBackward(info);
    if (backward) {
      CountBackwardRun();
      // A backward run starts just below the first frame and plays at the negated speed.
      if (node) node->StartMatrixAnimation(start, end, static_cast<float>(start) - 0.1f, -speed, 1, true, false);
    } else {
      CountForwardRun();
      if (node) node->StartMatrixAnimation(start, end, static_cast<float>(start), speed, 1, true, false);
    }
    // Recorded for the next ChooseBackward on this camera.
    info.m_bLastRunBackward = backward;
  } else if (info.IsCycled()) {
    // The streak is counted even when the entry has no node.
    CountForwardRun();
    if (!node) return;
    if (node->IsMatrixAnimationStarted(true)) {
      // An already running cycled camera keeps its phase and only regains its speed, which undoes
      // the freeze applied when it was left.
      node->SetMatrixAnimationSpeed(speed);
      return;
    }
    // A first start enters the cycle at a random frame between start and end.
    const float offset = RandomFloat(static_cast<float>(start), static_cast<float>(end));
    node->StartMatrixAnimation(start, end, offset, speed, -1, true, false);
  } else {
    CountForwardRun();
    if (node) node->StartMatrixAnimation(start, end, 0.0f, speed, -1, true, false);
  }
}

Camera* CameraControl::UpdateRandom() {
  const double t = m_Clock.GetTime();
  // m_fCycleLength starts at 0, so the first call always changes the camera.
  if (t < m_fCycleLength) return m_pCurrent ? m_pCurrent->GetCamera() : nullptr;
  // Selected before the outgoing camera is touched: without a result nothing changes.
  CameraInfoPtr next = SelectCamera();
  if (!next) return m_pCurrent ? m_pCurrent->GetCamera() : nullptr;
  FreezeCurrentCamera();
  ++m_nChanges;
  m_Clock.SetTime(0.0f);
  m_pCurrent = next;
  // e.g. a 10 s cycle time at speed factor 2 or -2 lasts 5 s.
  m_fCycleLength = m_pCurrent->GetCycleTime() / std::fabs(m_fSpeedFactor);
  StartCamera(*m_pCurrent);
  return m_pCurrent->GetCamera();
}

Camera* CameraControl::UpdateSequential() {
  if (m_cameras.empty()) return nullptr;
  if (m_Clock.GetTime() >= m_fCycleLength) {
    FreezeCurrentCamera();
    // The index continues from m_nChanges, which UpdateRandom also advances; e.g. with 3 cameras
    // and 4 changes, camera 1 comes next.
    m_pCurrent = m_cameras[static_cast<size_t>(m_nChanges) % m_cameras.size()];
    m_pCurrent->CountShown();
    ++m_nChanges;
    m_Clock.SetTime(0.0f);
    m_fCycleLength = m_pCurrent->GetCycleTime() / std::fabs(m_fSpeedFactor);
    Camera* node = m_pCurrent->GetCamera();
    if (node) {
      // Every kind starts forward from offset 0 here, and the run streak is not touched.
      node->StartMatrixAnimation(node->GetAnimationStart(), node->GetAnimationEnd(), 0.0f,
                                 m_fSpeedFactor * m_pCurrent->GetSpeed(), 1, true, false);
    }
  }
  return m_pCurrent->GetCamera();
}

void CameraControl::ApplySpeedFactor() {
  if (!m_pCurrent) return;
  // The clock is not reset, so the time already elapsed counts against the new length.
  m_fCycleLength = m_pCurrent->GetCycleTime() / std::fabs(m_fSpeedFactor);
  Camera* node = m_pCurrent->GetCamera();
  if (!node) return;
  float speed = m_fSpeedFactor * m_pCurrent->GetSpeed();
  // The running direction is kept: a node whose speed is not positive gets the negated speed; e.g.
  // factor 2, entry speed 1.5, running backward, gives -3.
  if (!(node->GetMatrixAnimationSpeed() > 0.0f)) speed = -speed;
  node->SetMatrixAnimationSpeed(speed);
}

float CameraControl::GetFadeFactor() {
  const float F = m_fBlackTime;
  // A black time below float epsilon turns fading off.
  if (F < 1.1920929e-7f) return 1.0f;
  const float t = static_cast<float>(m_Clock.GetTime());
  const float C = m_fCycleLength;
  float x;
  if (t <= F) {
    x = t / F;
  } else if (t > C - F) {
    // x rises from 0 to 1 over the first F seconds and falls back over the last F seconds of the
    // cycle. When the cycle is shorter than 2F, the rising branch wins for t <= F.
    x = 1.0f - (t - (C - F)) / F;
  } else {
    x = 1.0f;
  }
  // The clamp gives 0 once the clock passes the cycle length before the next change.
  x = std::min(std::max(x, 0.0f), 1.0f);
  const float pi = 3.14159265f;
  // Equals (1 - cos(pi x)) / 2. e.g. F = 1, C = 10, t = 9.75 gives x = 0.25 and a factor of about
  // 0.146; x = 0.5 gives 0.5.
  return (std::sin(x * pi - pi / 2.0f) + 1.0f) * 0.5f;
}

// ---- tuning and statistics ----

int32_t CameraControl::SetRunLimits(int32_t minForwards, int32_t maxForwards, int32_t minBackwards,
                                    int32_t maxBackwards) {
  m_nMinForwards = std::max(0, minForwards);
  // e.g. (2, 1, -1, 3) becomes 2, 2, 0, 3.
  m_nMaxForwards = std::max(m_nMinForwards, maxForwards);
  m_nMinBackwards = std::max(0, minBackwards);
  m_nMaxBackwards = std::max(m_nMinBackwards, maxBackwards);
  return m_nMaxBackwards;
}

void CameraControl::RegisterTuning(TuningControl& tuning) {
  // The default 0 is rejected by SetInitialGroup, so start groups added before are kept.
  SetInitialGroup(TruncateToInt(*tuning.Get("CameraSelector.InitialCameraGroup", 0.0f)));
  // These two results are unused; the calls only name the maximum parameters with defaults that
  // match the member defaults 3 and 2.
  tuning.Get("CameraSelector.MaxConsecutiveForwards", 3.0f);
  tuning.Get("CameraSelector.MaxConsecutiveBackwards", 2.0f);
  tuning.AddParameterLink4("CameraSelector.MinConsecutiveForwards", "CameraSelector.MaxConsecutiveForwards",
                           "CameraSelector.MinConsecutiveBackwards", "CameraSelector.MaxConsecutiveBackwards",
                           [this](float a, float b, float c, float d) {
                             // Each tuning value is saturated and truncated before SetRunLimits
                             // clamps it.
                             SetRunLimits(TruncateToInt(a), TruncateToInt(b), TruncateToInt(c), TruncateToInt(d));
                           });
}

void CameraControl::LogStatistics() {
  LogMessage("============== Camera statistics ==============\n");
  // The rotation, not the change count: that is the figure this line has always shown.
  LogMessage("Num camera changes %d.\n", m_nListRotation);
  LogMessage("============== Other cameras     ==============\n");
  // Static cameras are logged first, then the others, group by group.
  for (const CameraGroupListPtr& list : m_groupLists) {
    for (size_t g = 0; g < list->GetCount(); ++g) {
      const CameraGroupPtr& group = list->GetItem(g);
      for (size_t c = 0; c < group->GetCount(); ++c) group->GetItem(c)->LogShown();
    }
  }
  LogMessage("===============================================\n");
}
