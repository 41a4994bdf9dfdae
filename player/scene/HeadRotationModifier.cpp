// Head rotation modifiers: look choice, the smoothed extra rotation and their tuning values.
//
//   1. helpers and IsInCone
//   2. HeadRotationModifier
//   3. TargetedHeadRotationModifier
//   4. CameraAwareTargetedHeadRotationModifier
#include "player/scene/HeadRotationModifier.h"
#include "engine/core/Geometry.h"

#include <cmath>
#include <windows.h>

#include "engine/tuning/TuningControl.h"

namespace {

using geometry_constants::kDegreesToRadians;

// rand() / 32767: a value in [0, 1].
float Rand01() { return float(rand()) * 3.0518509e-5f; }

// A value in [-a, a].
float RandSymmetric(float a) { return float(rand()) * a * 6.1037019e-5f - a; }

D3DXVECTOR3 PositionOf(Object* object) {
  const float* p = object->GetWorldPosition();
  return D3DXVECTOR3(p[0], p[1], p[2]);
}

D3DXVECTOR3 Normalized(const D3DXVECTOR3& v) {
  D3DXVECTOR3 out;
  D3DXVec3Normalize(&out, &v);
  return out;
}

// The field's value is the key's default; later changes of the key reach the field.
void LinkValue(TuningControl& tuning, const std::string& key, float& field) {
  tuning.Get(key, field);
  tuning.AddParameterLink(key, [&field](float value) { field = value; });
}

// Both keys take their defaults from the fields. One handler then sets the two fields together, so
// a minimum and maximum (or the two angle limits) always change as a pair.
void LinkPair(TuningControl& tuning, const std::string& first, const std::string& second, float& a, float& b) {
  tuning.Get(first, a);
  tuning.Get(second, b);
  tuning.AddParameterLink2(first, second, [&a, &b](float x, float y) {
    a = x;
    b = y;
  });
}

// D3DXVec3TransformNormal ignores the matrix's translation, so a direction stays a direction.
// Callers normalise the result because the matrix may scale.
D3DXVECTOR3 TurnedNormal(const D3DXVECTOR3& v, const D3DXMATRIX& m) {
  D3DXVECTOR3 out;
  D3DXVec3TransformNormal(&out, &v, &m);
  return out;
}

}  // namespace

// ---- 1. IsInCone ----

bool IsInCone(const D3DXVECTOR3& point, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, float angle,
              float minimum, float maximum) {
  // The cosine test makes angle the half-width of the cone. Example: a point 5 ahead with angle 60
  // and range 2 to 20 passes the length check, and its dot of 1 is at least cos 60° = 0.5, so the
  // answer is true.
  const D3DXVECTOR3 d = point - origin;
  const float length = D3DXVec3Length(&d);
  if (length < minimum || length > maximum) return false;
  const D3DXVECTOR3 n = Normalized(d);
  return D3DXVec3Dot(&n, &direction) >= std::cos(angle * kDegreesToRadians);
}

// ---- 2. HeadRotationModifier ----

HeadRotationModifier::HeadRotationModifier(Object* reference)
    : m_pReference(reference), m_LookClock(nullptr, -1.0f), m_bHasReference(reference != nullptr) {
  // The clock starts at zero, so as soon as it counts below 0, Apply picks the first look.
  m_LookClock.SetTime(0.0f);
}

HeadRotationModifier::~HeadRotationModifier() = default;

void HeadRotationModifier::StartLookTime() {
  // Example: with the defaults 3 and 5, a Rand01 of 0.5 gives a look time of 4.
  m_LookClock.SetTime(m_fMinLookTime + Rand01() * (m_fMaxLookTime - m_fMinLookTime));
}

Object* HeadRotationModifier::GetReferenceObject(Object* node) {
  // Without a reference, the node itself supplies the position and axes. The reference is
  // refreshed from the node's world matrix before Apply changes that matrix, so it follows this
  // frame's animated pose without this modifier's turn.
  if (!m_pReference) return node;
  if (m_pReference != node) m_pReference->UpdateWorldMatrix(node->GetWorldMatrix());
  return m_pReference;
}

void HeadRotationModifier::GetHeadAxes(Object* reference, D3DXVECTOR3& forward, D3DXVECTOR3* up,
                                       D3DXVECTOR3* side) const {
  const D3DXMATRIX& w = reference->GetWorldMatrix();
  // Forward is local X in both cases; only up and side swap with m_bHasReference. Normalising
  // removes any scale in the world matrix.
  forward = Normalized(TurnedNormal(D3DXVECTOR3(1.0f, 0.0f, 0.0f), w));
  // With a reference object (a view-direction dummy) Z is up and Y the side; the bone itself has Y up.
  const D3DXVECTOR3 localY(0.0f, 1.0f, 0.0f), localZ(0.0f, 0.0f, 1.0f);
  if (up) *up = Normalized(TurnedNormal(m_bHasReference ? localZ : localY, w));
  if (side) *side = Normalized(TurnedNormal(m_bHasReference ? localY : localZ, w));
}

void HeadRotationModifier::Apply(Object* node) {
  // A skinned figure's bones are hidden by its skinning set-up, so a hidden bone still turns while its
  // reference object (the view-direction dummy below it) is shown; a hidden figure hides both.
  if (!node->IsVisible() && !(m_pReference && m_pReference->IsVisible())) return;
  Object* reference = GetReferenceObject(node);
  // A clock below 0 means the look time has run out, or that no target was found last frame. A new
  // look is then chosen before the rotation is computed.
  if (m_LookClock.GetTime() < 0.0) PickNewLook(reference);
  bool outOfLimits = false;
  const D3DXQUATERNION q = ComputeLookRotation(reference, outOfLimits);
  // A look that needs a turn past either limit is replaced at once. This frame still eases towards
  // q, which was computed for the old look point.
  if (outOfLimits) PickNewLook(reference);
  // Each call moves m_qCurrent that fraction of the remaining way to q. With the default 0.02,
  // about 2% per call, so the head eases in rather than snapping.
  D3DXQuaternionSlerp(&m_qCurrent, &m_qCurrent, &q, m_fRotationSpeedFactor);

  // W' x R x W'^-1 x W: the rotation acts in world space about the node's own position.
  D3DXMATRIX r;
  D3DXMatrixRotationQuaternion(&r, &m_qCurrent);
  const D3DXMATRIX w = node->GetWorldMatrix();
  D3DXMATRIX w0 = w;
  // Zeroing the translation row leaves w0 as orientation and scale only, so its inverse undoes
  // just those.
  w0._41 = w0._42 = w0._43 = 0.0f;
  D3DXMATRIX w0Inverse;
  D3DXMatrixInverse(&w0Inverse, nullptr, &w0);
  D3DXMATRIX m;
  D3DXMatrixMultiply(&m, &w0, &r);
  D3DXMatrixMultiply(&m, &m, &w0Inverse);
  D3DXMatrixMultiply(&m, &m, &w);
  node->SetWorldMatrix(m);
  if (node->IsStatic()) node->ClearStatic();
}

D3DXQUATERNION HeadRotationModifier::ComputeLookRotation(Object* reference, bool& outOfLimits) {
  outOfLimits = false;
  const D3DXVECTOR3 t = GetLookTarget();
  D3DXQUATERNION identity(0.0f, 0.0f, 0.0f, 1.0f);
  // A target with squared length under 0.001 counts as none. The targeted modifiers answer the
  // zero vector when they have no target, and the head then eases back to identity.
  if (t.x * t.x + t.y * t.y + t.z * t.z < 0.001f) return identity;

  const D3DXVECTOR3 dir = Normalized(t - PositionOf(reference));
  D3DXVECTOR3 forward, up, side;
  GetHeadAxes(reference, forward, &up, &side);

  D3DXVECTOR3 cross;
  D3DXVec3Cross(&cross, &forward, &dir);
  // Yaw is the signed angle from forward to dir about up: atan2 of the cross product's up part
  // over the dot. Example: dir a quarter turn from forward about up gives cross = up and dot = 0,
  // so yaw is 90°, past the default limit of 80.
  const float yaw = std::atan2(D3DXVec3Dot(&up, &cross), D3DXVec3Dot(&forward, &dir));
  D3DXQUATERNION qh;
  D3DXQuaternionRotationAxis(&qh, &up, yaw);
  if (std::fabs(yaw) > m_fHorizAngleLimit * kDegreesToRadians) outOfLimits = true;

  D3DXMATRIX turn;
  D3DXMatrixRotationQuaternion(&turn, &qh);
  // Forward and side are turned by the yaw first, so the pitch is measured about the already
  // turned side axis.
  forward = TurnedNormal(forward, turn);
  side = TurnedNormal(side, turn);
  D3DXVec3Cross(&cross, &forward, &dir);
  const float pitch = std::atan2(D3DXVec3Dot(&side, &cross), D3DXVec3Dot(&forward, &dir));
  D3DXQUATERNION qv;
  D3DXQuaternionRotationAxis(&qv, &side, pitch);
  if (std::fabs(pitch) > m_fVertAngleLimit * kDegreesToRadians) outOfLimits = true;

  D3DXQUATERNION result;
  D3DXQuaternionMultiply(&result, &qh, &qv);
  return result;
}

void HeadRotationModifier::PickNewLook(Object* reference) {
  D3DXVECTOR3 forward, up, side;
  GetHeadAxes(reference, forward, &up, &side);
  D3DXMATRIX turn;
  // The random yaw lies within ±HorizAngleLimit about up. The pitch that follows lies within
  // ±VertAngleLimit about the turned side, measured from the head's current axes.
  D3DXMatrixRotationAxis(&turn, &up, RandSymmetric(m_fHorizAngleLimit) * kDegreesToRadians);
  forward = TurnedNormal(forward, turn);
  side = TurnedNormal(side, turn);
  D3DXMatrixRotationAxis(&turn, &side, RandSymmetric(m_fVertAngleLimit) * kDegreesToRadians);
  forward = TurnedNormal(forward, turn);
  StartLookTime();
  // The look point is 100 units along the chosen direction and stays fixed in world space until
  // the next pick.
  m_vLookPoint = PositionOf(reference) + 100.0f * forward;
}

D3DXVECTOR3 HeadRotationModifier::GetLookTarget() { return m_vLookPoint; }

void HeadRotationModifier::RegisterTuning(TuningControl& tuning, const std::string& prefix) {
  // Each key is the prefix, a dot and the field's name.
  LinkPair(tuning, prefix + ".MinLookTime", prefix + ".MaxLookTime", m_fMinLookTime, m_fMaxLookTime);
  LinkValue(tuning, prefix + ".RotationSpeedFactor", m_fRotationSpeedFactor);
  LinkPair(tuning, prefix + ".HorizAngleLimit", prefix + ".VertAngleLimit", m_fHorizAngleLimit, m_fVertAngleLimit);
}

// ---- 3. TargetedHeadRotationModifier ----

TargetedHeadRotationModifier::TargetedHeadRotationModifier(Object* reference) : HeadRotationModifier(reference) {}

TargetedHeadRotationModifier::~TargetedHeadRotationModifier() = default;

void TargetedHeadRotationModifier::AddTarget(Object* object, int group, Object* visibilityStandIn) {
  // Groups outside 0 to 2 are ignored.
  if (group < 0 || group > 2) return;
  m_Groups[group].Add(object);
  m_StandIns[group].resize(m_Groups[group].GetCount() - 1);
  m_StandIns[group].push_back(visibilityStandIn);
}

Object* TargetedHeadRotationModifier::PickTarget(Object* reference, int group) {
  CRandomSelector<Object*>& targets = m_Groups[group];
  if (targets.GetCount() == 0) return nullptr;
  const D3DXVECTOR3 p = PositionOf(reference);
  D3DXVECTOR3 forward;
  GetHeadAxes(reference, forward);
  const float cosLimit = std::cos(m_fTargetAngleLimit * kDegreesToRadians);
  // These are ten random picks, not a scan. A group whose qualifying members are rare can answer
  // null although one exists, and the same member may be drawn more than once.
  for (int attempt = 0; attempt < 10; ++attempt) {
    Object* candidate = targets.PickItem();
    if (!candidate) continue;
    const size_t index = size_t(targets.GetCurrentIndex());
    Object* standIn = index < m_StandIns[group].size() ? m_StandIns[group][index] : nullptr;
    if (!candidate->IsVisible() && !(standIn && standIn->IsVisible())) continue;
    const D3DXVECTOR3 d = PositionOf(candidate) - p;
    const float length = D3DXVec3Length(&d);
    if (length < m_fTargetMinDistance || length > m_fTargetMaxDistance) continue;
    const D3DXVECTOR3 n = Normalized(d);
    // Example with the defaults: a target 10 away and 30° off forward passes, since 2 ≤ 10 ≤ 20
    // and cos 30° ≈ 0.87 ≥ 0.5. One 1.5 away fails the distance check.
    if (D3DXVec3Dot(&n, &forward) >= cosLimit) return candidate;
  }
  return nullptr;
}

bool TargetedHeadRotationModifier::PickTargetedLook(Object* reference) {
  m_pCurrentTarget = PickTarget(reference, 0);
  // The high group comes first. The low group is tried only when Rand01 exceeds the skip
  // probability (about 30% of the time with 0.7), and when tried it comes before the regular
  // group.
  if (!m_pCurrentTarget && Rand01() > m_fSkipLowPriorityProbability) m_pCurrentTarget = PickTarget(reference, 2);
  if (!m_pCurrentTarget) m_pCurrentTarget = PickTarget(reference, 1);
  return m_pCurrentTarget != nullptr;
}

void TargetedHeadRotationModifier::PickNewLook(Object* reference) {
  // Without a target the clock stays below 0, so the choice is tried again next frame.
  if (PickTargetedLook(reference)) StartLookTime();
}

D3DXVECTOR3 TargetedHeadRotationModifier::GetLookTarget() {
  return m_pCurrentTarget ? PositionOf(m_pCurrentTarget) : D3DXVECTOR3(0.0f, 0.0f, 0.0f);
}

void TargetedHeadRotationModifier::RegisterTuning(TuningControl& tuning, const std::string& prefix) {
  HeadRotationModifier::RegisterTuning(tuning, prefix);
  LinkValue(tuning, prefix + ".TargetAngleLimit", m_fTargetAngleLimit);
  LinkPair(tuning, prefix + ".TargetMinDistance", prefix + ".TargetMaxDistance", m_fTargetMinDistance,
           m_fTargetMaxDistance);
  // The tuning value is the chance of trying the low-priority group; the field keeps its complement.
  const std::string low = prefix + ".LowPriorityGroupProbability";
  // With the field's 0.7, the key's default is 0.3.
  tuning.Get(low, 1.0f - m_fSkipLowPriorityProbability);
  tuning.AddParameterLink(low, [this](float value) { m_fSkipLowPriorityProbability = 1.0f - value; });
}

// ---- 4. CameraAwareTargetedHeadRotationModifier ----

CameraAwareTargetedHeadRotationModifier::CameraAwareTargetedHeadRotationModifier(Object* reference)
    : TargetedHeadRotationModifier(reference) {}

CameraAwareTargetedHeadRotationModifier::~CameraAwareTargetedHeadRotationModifier() = default;

void CameraAwareTargetedHeadRotationModifier::StartCameraTracking() {
  m_bTrackingCamera = true;
  // Tracking holds for a full look time. When the clock runs out, PickNewLook chooses again.
  StartLookTime();
}

bool CameraAwareTargetedHeadRotationModifier::IsCameraInView(Object* reference) {
  if (!m_pCamera) return false;
  D3DXVECTOR3 forward;
  GetHeadAxes(reference, forward);
  // The camera shares the targets' angle limit but uses its own distance range, tested from the
  // head's forward axis.
  return IsInCone(PositionOf(m_pCamera), PositionOf(reference), forward, m_fTargetAngleLimit, m_fCameraMinDistance,
                  m_fCameraMaxDistance);
}

void CameraAwareTargetedHeadRotationModifier::PickNewLook(Object* reference) {
  const float r = Rand01();
  // Example: with 0.2, about one pick in five tests the camera. If the camera is out of view, the
  // targeted choice runs instead; if that finds nothing, the clock stays below 0 and the next
  // frame tries again, camera test included.
  if (r < m_fCameraTrackingProbability && IsCameraInView(reference)) {
    m_bTrackingCamera = true;  // the current target stays set but is not looked at
  } else {
    m_bTrackingCamera = false;
    if (!PickTargetedLook(reference)) return;
  }
  StartLookTime();
}

D3DXVECTOR3 CameraAwareTargetedHeadRotationModifier::GetLookTarget() {
  // Without a camera set, tracking falls back to the current target.
  if (m_bTrackingCamera && m_pCamera) return PositionOf(m_pCamera);
  return TargetedHeadRotationModifier::GetLookTarget();
}

void CameraAwareTargetedHeadRotationModifier::RegisterTuning(TuningControl& tuning, const std::string& prefix) {
  TargetedHeadRotationModifier::RegisterTuning(tuning, prefix);
  // These keys join the base and targeted ones under the same prefix, so one prefix carries all
  // three classes' values.
  LinkPair(tuning, prefix + ".CameraMinDistance", prefix + ".CameraMaxDistance", m_fCameraMinDistance,
           m_fCameraMaxDistance);
  LinkValue(tuning, prefix + ".CameraTrackingProbability", m_fCameraTrackingProbability);
}
