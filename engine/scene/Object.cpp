// Object: construction and copies, key building, the per-frame walk, billboards, the keyframe step,
// starts and stops, modifiers and the small accessors.
#include "engine/scene/Object.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "engine/core/FastSqrt.h"
#include "engine/core/Log.h"
#include "engine/debug/DebugInfo.h"
#include "engine/render/DXUtil.h"
#include "engine/render/DeviceStateManager.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Scene.pb.h"

namespace {

// A corrupt file's far-apart key times must not ask for billions of ticks.
constexpr int64_t kMaxTickEntries = int64_t(1) << 22;
// Tick length in ms used when the smallest gap between matrix frames is 32 to 34 ms. Frame times
// rounded to whole milliseconds then still give one tick per frame: gaps of 33 and 34 both round
// to 1 tick.
constexpr float kThirtiethMs = 33.333332f;

// Shared by every Object. SetBillboardCamera sets it and UpdateWorldMatrix reads it; while it is
// null no billboard turns.
Camera* g_pBillboardCamera = nullptr;

// Missing entries come from the identity, extras are ignored.
D3DXMATRIX MatrixFromValues(const ScenePack::Matrix& matrix) {
  D3DXMATRIX result;
  D3DXMatrixIdentity(&result);
  // The matrix's 16 floats are contiguous, so values 0 to 3 fill _11 to _14, values 4 to 7 fill
  // _21 to _24, and so on.
  float* out = &result._11;
  for (int i = 0; i < 16 && i < matrix.values_size(); ++i) out[i] = matrix.values(i);
  return result;
}

// Blends element by element: w = 0 gives a, w = 1 gives b, and w = 0.25 gives 0.75a + 0.25b.
// Rotation parts are mixed linearly and are not made orthonormal again.
void BlendMatrices(D3DXMATRIX* out, const D3DXMATRIX& a, const D3DXMATRIX& b, float w) {
  const float* pa = &a._11;
  const float* pb = &b._11;
  float* po = &out->_11;
  const float v = 1.0f - w;
  for (int i = 0; i < 16; ++i) po[i] = v * pa[i] + w * pb[i];
}

// Returns a unit-length copy. Callers test the result with IsZero to catch degenerate directions.
D3DXVECTOR3 Normalized(const D3DXVECTOR3& v) {
  D3DXVECTOR3 n;
  D3DXVec3Normalize(&n, &v);
  return n;
}

// Rows r0, r1, r2 with a zero fourth column and the fourth row (0, 0, 0, 1).
D3DXMATRIX RowsMatrix(const D3DXVECTOR3& r0, const D3DXVECTOR3& r1, const D3DXVECTOR3& r2) {
  return D3DXMATRIX(r0.x, r0.y, r0.z, 0, r1.x, r1.y, r1.z, 0, r2.x, r2.y, r2.z, 0, 0, 0, 0, 1);
}

// Uses exact comparison, so only a true zero vector counts.
bool IsZero(const D3DXVECTOR3& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

}  // namespace

// Starts as identity, the same value UpdateMatrixAnimation restores when a blend ends.
MatrixAnimationState::MatrixAnimationState() { D3DXMatrixIdentity(&m_matBlendFrom); }

// ---------------------------------------------------------------------------------------------
// construction and copies

Object::Object(const std::string& name)
    : m_name(name),
      m_pKeys(std::make_shared<KeyMatrixList>()),
      m_pKeyTimes(std::make_shared<KeyTimeList>()) {
  // With both matrices at identity, an object without keys takes its parent's world matrix through
  // UpdateWorldMatrix.
  D3DXMatrixIdentity(&m_matLocal);
  D3DXMatrixIdentity(&m_matWorld);
}

Object::Object(const ScenePack::ObjectProperties& properties) : Object(properties.name()) {
  m_fFrameTime = 0.033333335f;
  m_parentName = properties.has_parentname() ? properties.parentname() : std::string();
  m_bBillboardAroundZ = true;
  m_fPreviousPosition = 0.0f;
  // Names beginning with "bb3" become billboards that turn along the view. TurnToCamera checks
  // that case before the around-Z flag set just above.
  if (m_name.compare(0, 3, "bb3") == 0 && m_name.size() >= 3) {
    m_bBillboard = true;
    m_bBillboardAlongView = true;
  } else {
    m_bBillboardAlongView = false;
  }
  m_nAnimStart = static_cast<uint32_t>(properties.animtimestart());
  m_nAnimEnd = static_cast<uint32_t>(properties.animtimeend());
  // BuildKeys reads m_nAnimEnd, so the two assignments above must come first. It may replace both
  // key lists and sets m_matLocal to the first key.
  BuildKeys(properties);
  if (properties.has_metadata()) {
    // With exceptions turned off, bad text gives a discarded value instead of throwing, so broken
    // metadata is only logged.
    nlohmann::json parsed = nlohmann::json::parse(properties.metadata(), nullptr, false);
    if (parsed.is_discarded()) {
      LogMessage("Object %s: metadata is not valid JSON, ignored\n", m_name.c_str());
    } else {
      m_pMetadata.reset(new nlohmann::json(std::move(parsed)));
    }
  }
}

void Object::BuildKeys(const ScenePack::ObjectProperties& properties) {
  // One zero tick means an object with fewer than two frames still has a table entry for
  // UpdateMatrixAnimation to read.
  m_tickTable.assign(1, 0);
  // Frames whose time does not grow are dropped: they would make the counting step zero or negative.
  std::vector<const ScenePack::MatrixFrame*> frames;
  for (const ScenePack::MatrixFrame& frame : properties.matrixframe()) {
    if (!frames.empty() && frame.time() <= frames.back()->time()) continue;
    frames.push_back(&frame);
    // Stops at 65535 frames. Later frames are dropped and counted in the log line below.
    if (frames.size() == 65535) break;
  }
  if (frames.size() != static_cast<size_t>(properties.matrixframe_size())) {
    LogMessage("Object %s: %d matrix frames out of time order dropped\n", m_name.c_str(),
               properties.matrixframe_size() - static_cast<int>(frames.size()));
  }
  if (frames.empty()) return;
  const size_t n = frames.size();
  // Makes fresh lists, so copies that shared the previous lists keep them unchanged.
  m_pKeys = std::make_shared<KeyMatrixList>(n);
  m_pKeyTimes = std::make_shared<KeyTimeList>(n, 0.0f);
  (*m_pKeys)[0] = MatrixFromValues(frames[0]->matrix());
  m_matLocal = (*m_pKeys)[0];
  // A single frame gives a static pose with no tick table beyond tick 0.
  if (n < 2) return;

  // o is the smallest gap between consecutive frame times and becomes the tick length t. Each gap
  // then spans round(gap / t) ticks, at least one. Example: times 0, 100, 150 give o = 50 and
  // ticks 2 and 1.
  int64_t o = std::numeric_limits<int64_t>::max();
  for (size_t j = 0; j + 1 < n; ++j) o = std::min(o, int64_t(frames[j + 1]->time()) - int64_t(frames[j]->time()));
  const float t = (o >= 32 && o <= 34) ? kThirtiethMs : static_cast<float>(o);
  const float r = 1.0f / t;
  std::vector<int64_t> ticks(n - 1);
  // Counting starts at 1 for tick 0, which belongs to the first key.
  int64_t count = 1;
  for (size_t j = 0; j + 1 < n; ++j) {
    const int64_t diff = int64_t(frames[j + 1]->time()) - int64_t(frames[j]->time());
    ticks[j] = std::max<int64_t>(1, std::llround(static_cast<float>(diff) * r));
    count += ticks[j];
    // Stops summing as soon as the cap is passed, so huge gaps never build a huge count.
    if (count > kMaxTickEntries) break;
  }
  if (count > kMaxTickEntries) {
    LogMessage("Object %s: matrix frame times too far apart, animation ignored\n", m_name.c_str());
    // Only the first key is kept; it is already in m_matLocal. m_tickTable stays at its single
    // zero entry.
    m_pKeys->resize(1);
    m_pKeyTimes->resize(1);
    return;
  }
  // One entry per tick. Each entry holds the index of the key at or before that tick.
  m_tickTable.assign(static_cast<size_t>(count), 0);
  // Only a smallest gap of exactly 33 keeps kThirtiethMs. Otherwise m_nAnimEnd is spread over
  // count - 1 ticks: an end of 1000 with count 21 gives 50 ms per tick.
  if (o == 33) {
    m_fTickLength = kThirtiethMs;
  } else {
    m_fTickLength = count >= 2 ? static_cast<float>(m_nAnimEnd) / static_cast<float>(count - 1) : 0.0f;
  }
  // Tick 0 already points at key 0 from the assign. i walks the table and position holds that
  // tick's time in ms.
  size_t i = 1;
  float position = m_fTickLength;
  for (size_t j = 0; j + 1 < n; ++j) {
    // The inner ticks of a gap point at key j, the key they follow.
    for (int64_t l = 1; l < ticks[j]; ++l) {
      m_tickTable[i++] = static_cast<int32_t>(j);
      position += m_fTickLength;
    }
    // The gap's last tick points at key j + 1. That key's time is position rounded to whole ms, so
    // key times follow the tick grid, not the file. Example: tick length 50 with ticks 2 and 1
    // gives key times 0.1 s and 0.15 s.
    m_tickTable[i] = static_cast<int32_t>(j + 1);
    (*m_pKeys)[j + 1] = MatrixFromValues(frames[j + 1]->matrix());
    (*m_pKeyTimes)[j + 1] = static_cast<float>(std::llround(position)) * 0.001f;
    ++i;
    position += m_fTickLength;
  }
}

// Copying the shared_ptrs shares the key and time lists, so copies animate from the same data
// until MakeAnimationDataUnique. Metadata gets its own json copy. Child and parent pointers are
// copied as they are.
Object::Object(const Object& source)
    : m_matLocal(source.m_matLocal),
      m_matWorld(source.m_matWorld),
      m_AnimState(source.m_AnimState),
      m_children(source.m_children),
      m_bStatic(source.m_bStatic),
      m_name(source.m_name),
      m_modifiers(source.m_modifiers),
      m_pendingModifiers(source.m_pendingModifiers),
      m_pParent(source.m_pParent),
      m_parentName(source.m_parentName),
      m_nAnimStart(source.m_nAnimStart),
      m_nAnimEnd(source.m_nAnimEnd),
      m_pKeys(source.m_pKeys),
      m_pKeyTimes(source.m_pKeyTimes),
      m_fTickLength(source.m_fTickLength),
      m_tickTable(source.m_tickTable),
      m_bHasChildren(source.m_bHasChildren),
      m_bBillboard(source.m_bBillboard),
      m_bBillboardAroundZ(source.m_bBillboardAroundZ),
      m_bBillboardAlongView(source.m_bBillboardAlongView),
      m_fFrameTime(source.m_fFrameTime),
      m_fPreviousPosition(source.m_fPreviousPosition),
      m_timeCallbacks(source.m_timeCallbacks),
      m_bReversed(source.m_bReversed),
      m_bDebugDraw(source.m_bDebugDraw),
      m_pMetadata(source.m_pMetadata ? new nlohmann::json(*source.m_pMetadata) : nullptr) {}

// Makes a childless copy with no active modifiers under the new name, then joins the source's
// parent. Pending modifiers and the shared key lists carry over.
Object::Object(const Object& source, const std::string& name) : Object(source) {
  m_name = name;
  m_children.clear();
  m_bHasChildren = false;
  m_modifiers.clear();
  m_pParent = nullptr;
  if (source.m_pParent) source.m_pParent->AddChild(this);
}

// Same member copy as the copy constructor. The self check keeps metadata from being reset while
// it is being read.
Object& Object::operator=(const Object& other) {
  if (this == &other) return *this;
  m_matLocal = other.m_matLocal;
  m_matWorld = other.m_matWorld;
  m_AnimState = other.m_AnimState;
  m_children = other.m_children;
  m_bStatic = other.m_bStatic;
  m_name = other.m_name;
  m_modifiers = other.m_modifiers;
  m_pendingModifiers = other.m_pendingModifiers;
  m_pParent = other.m_pParent;
  m_parentName = other.m_parentName;
  m_nAnimStart = other.m_nAnimStart;
  m_nAnimEnd = other.m_nAnimEnd;
  m_pKeys = other.m_pKeys;
  m_pKeyTimes = other.m_pKeyTimes;
  m_fTickLength = other.m_fTickLength;
  m_tickTable = other.m_tickTable;
  m_bHasChildren = other.m_bHasChildren;
  m_bBillboard = other.m_bBillboard;
  m_bBillboardAroundZ = other.m_bBillboardAroundZ;
  m_bBillboardAlongView = other.m_bBillboardAlongView;
  m_fFrameTime = other.m_fFrameTime;
  m_fPreviousPosition = other.m_fPreviousPosition;
  m_timeCallbacks = other.m_timeCallbacks;
  m_bReversed = other.m_bReversed;
  m_bDebugDraw = other.m_bDebugDraw;
  m_pMetadata.reset(other.m_pMetadata ? new nlohmann::json(*other.m_pMetadata) : nullptr);
  return *this;
}

Object::~Object() = default;

const nlohmann::json& Object::GetMetadata() const {
  // One shared null json, so reading metadata from an object that has none allocates nothing.
  static const nlohmann::json null;
  return m_pMetadata ? *m_pMetadata : null;
}

nlohmann::json& Object::GetMetadata() {
  // The non-const overload creates an empty json on first use, so callers can write into it.
  if (!m_pMetadata) m_pMetadata.reset(new nlohmann::json());
  return *m_pMetadata;
}

void Object::SetBillboardCamera(Camera* camera) { g_pBillboardCamera = camera; }
Camera* Object::GetBillboardCamera() { return g_pBillboardCamera; }

// ---------------------------------------------------------------------------------------------
// hierarchy and the per-frame walk

void Object::AddChild(Object* child) {
  // Detaching from the previous parent first keeps a child in only one parent's list, even when it
  // is re-added to the same parent.
  if (child->m_pParent) child->m_pParent->RemoveChild(child);
  m_bHasChildren = true;
  child->m_pParent = this;
  child->m_parentName = m_name;
  m_children.push_back(child);
}

void Object::RemoveChild(Object* child) {
  auto it = std::find(m_children.begin(), m_children.end(), child);
  if (it != m_children.end()) m_children.erase(it);
  // UpdateHierarchy tests this flag rather than the list, so it must follow the list's emptiness.
  if (m_children.empty()) m_bHasChildren = false;
}

void Object::UpdateHierarchy() {
  // Runs this node's debug picture and modifiers, then gives each child its mesh animation and a
  // world matrix built from this node's world matrix before recursing. The caller must have
  // updated this node's world matrix first.
  if (m_bDebugDraw) DrawDebug();
  for (ObjectModifier* modifier : m_modifiers) modifier->Apply(this);
  // Queued modifiers join only after the loop, so they first apply on the next call and the loop
  // never sees the vector grow.
  if (!m_pendingModifiers.empty()) {
    m_modifiers.insert(m_modifiers.end(), m_pendingModifiers.begin(), m_pendingModifiers.end());
    m_pendingModifiers.clear();
  }
  if (!m_bHasChildren) return;
  for (Object* child : m_children) {
    child->UpdateMeshAnimation();
    child->UpdateWorldMatrix(m_matWorld);
    child->UpdateHierarchy();
  }
}

void Object::UpdateWorldMatrix(const D3DXMATRIX& parentWorld) {
  // A static object keeps its last world matrix, including one set through SetWorldMatrix, and
  // skips the keyframe step.
  if (m_bStatic) return;
  UpdateMatrixAnimation();
  // Uses row-vector order: world = local * parentWorld.
  D3DXMatrixMultiply(&m_matWorld, &m_matLocal, &parentWorld);
  if (m_bBillboard && g_pBillboardCamera) TurnToCamera(g_pBillboardCamera);
}

void Object::TurnToCamera(Camera* camera) {
  const D3DXMATRIX& W = m_matWorld;
  const D3DXMATRIX& C = camera->GetWorldMatrix();
  // P is the camera position, taken from the translation row of its world matrix.
  const D3DXVECTOR3 P(C._41, C._42, C._43);
  if (m_bBillboardAlongView) {
    const D3DXMATRIX& V = camera->m_matView;
    // The second column of the view matrix is the camera's up axis in world space. Q lies along it
    // from P, so q1 - p1 gives that up direction in this object's local space.
    const D3DXVECTOR3 c(V._12, V._22, V._32);
    const D3DXVECTOR3 Q = P + D3DXVec3Length(&P) * c;
    D3DXMATRIX inverse;
    // A singular world matrix leaves the object unturned.
    if (!D3DXMatrixInverse(&inverse, nullptr, &W)) return;
    D3DXVECTOR3 p1, q1;
    D3DXVec3TransformCoord(&p1, &P, &inverse);
    D3DXVec3TransformCoord(&q1, &Q, &inverse);
    const D3DXVECTOR3 D = Normalized(q1 - p1);
    const D3DXVECTOR3 B = Normalized(D3DXVECTOR3(-D.y, D.x, 0));
    // B is zero when the up direction is parallel to local Z; then there is no XY direction to
    // follow.
    if (IsZero(B)) return;
    const D3DXVECTOR3 A = Normalized(D3DXVECTOR3(-B.y, B.x, 0));
    // Prepending rows B, A, Z to W turns the object about its local Z, so local Y follows the XY
    // part of the camera's up.
    const D3DXMATRIX M = RowsMatrix(B, A, D3DXVECTOR3(0, 0, 1));
    D3DXMatrixMultiply(&m_matWorld, &M, &W);
  } else if (m_bBillboardAroundZ) {
    D3DXMATRIX inverse, E;
    if (!D3DXMatrixInverse(&inverse, nullptr, &W)) return;
    // E is the camera's world matrix in this object's local space, and E._41, E._42 are the
    // camera's local X and Y.
    D3DXMatrixMultiply(&E, &C, &inverse);
    const D3DXVECTOR3 A = Normalized(D3DXVECTOR3(E._41, E._42, 0));
    // A camera straight above or below the local origin gives no heading, so there is no turn.
    if (IsZero(A)) return;
    const D3DXVECTOR3 B = Normalized(D3DXVECTOR3(E._42, -E._41, 0));
    const D3DXMATRIX M = RowsMatrix(B, A, D3DXVECTOR3(0, 0, 1));
    // Copies W because W refers to m_matWorld, which is the output of the multiply.
    const D3DXMATRIX world = W;
    D3DXMatrixMultiply(&m_matWorld, &M, &world);
  } else {
    const D3DXVECTOR3 T(W._41, W._42, W._43);
    const D3DXVECTOR3 d = Normalized(P - T);
    // Refreshes the view matrix so the up axis read below is current.
    camera->UpdateViewMatrix();
    const D3DXMATRIX& V = camera->m_matView;
    D3DXVECTOR3 u = Normalized(D3DXVECTOR3(V._12, V._22, V._32));
    // Some cameras report swapped Y and Z; the up vector is swapped to match.
    if (camera->GetSwapYZ()) std::swap(u.y, u.z);
    D3DXVECTOR3 r, v;
    D3DXVec3Cross(&r, &d, &u);
    r = Normalized(r);
    // d is zero when the camera sits at the object's origin, and r is zero when d is parallel to
    // up.
    if (IsZero(d) || IsZero(r)) return;
    D3DXVec3Cross(&v, &r, &d);
    v = Normalized(v);
    // Rows r, d, v point local Y at the camera. World becomes rotation, then scale from the
    // lengths of W's first three columns, then W's translation. The object keeps its position but
    // not its own rotation.
    const D3DXMATRIX M = RowsMatrix(r, d, v);
    const float sx = std::sqrt(W._11 * W._11 + W._21 * W._21 + W._31 * W._31);
    const float sy = std::sqrt(W._12 * W._12 + W._22 * W._22 + W._32 * W._32);
    const float sz = std::sqrt(W._13 * W._13 + W._23 * W._23 + W._33 * W._33);
    D3DXMATRIX S, Tm, MS;
    D3DXMatrixScaling(&S, sx, sy, sz);
    D3DXMatrixTranslation(&Tm, T.x, T.y, T.z);
    D3DXMatrixMultiply(&MS, &M, &S);
    D3DXMatrixMultiply(&m_matWorld, &MS, &Tm);
  }
}

// Clears the flag on the whole subtree, so UpdateWorldMatrix recomputes every descendant again.
void Object::ClearStatic() {
  m_bStatic = false;
  for (Object* child : m_children) child->ClearStatic();
}

void Object::SetWorldMatrix(const D3DXMATRIX& matrix) {
  m_matWorld = matrix;
  // After static is cleared, the next UpdateWorldMatrix call rebuilds the world matrix from the
  // local one and replaces this value.
  if (m_bStatic) ClearStatic();
}

void Object::SetLocalPosition(const D3DXVECTOR3& position) {
  m_matLocal._41 = position.x;
  m_matLocal._42 = position.y;
  m_matLocal._43 = position.z;
  // Clears only this object's flag; children keep theirs.
  m_bStatic = false;
}

// ---------------------------------------------------------------------------------------------
// the keyframe step

void Object::UpdateMatrixAnimation() {
  MatrixAnimationState& s = m_AnimState;
  if (!s.m_bPlaying) return;
  float t = static_cast<float>(s.m_Clock.GetTime());
  // A clock that has not moved leaves m_matLocal, the callbacks and m_fPreviousPosition untouched.
  if (std::fabs(t - s.m_fLastClock) <= 1e-5f) return;
  s.m_fLastClock = t;
  // When the blend ends, the clock keeps only the overshoot, so playback starts from there.
  // Example: blend 0.5 s at clock 0.52 sets the clock to 0.02.
  if (s.m_bBlending && t > s.m_fBlendTime) {
    s.m_Clock.SetTime(t - s.m_fBlendTime);
    s.m_bBlending = false;
    s.m_fBlendTime = 0.0f;
    D3DXMatrixIdentity(&s.m_matBlendFrom);
    t = static_cast<float>(s.m_Clock.GetTime());
    s.m_fLastClock = t;
  }
  // While blending, e stays 0, so the position holds at m_fStart.
  float e = 0.0f;
  if (!s.m_bBlending) {
    // Wraps the clock into the span. Example: start 1 s, span 2 s, clock 5.5 gives e 1.5 and p
    // 2.5. With m_nLoops = 2, floor(5.5 / 2) = 2 ends playback at the span's end, or at its start
    // when m_bResetAtEnd is set. A value of -1 loops without end.
    e = std::fmod(t, s.m_fSpan);
    if (e < 0.0f) e += s.m_fSpan;
    if (s.m_nLoops != -1 && std::floor(t / s.m_fSpan) >= static_cast<float>(s.m_nLoops)) {
      s.m_bPlaying = false;
      e = s.m_bResetAtEnd ? 0.0f : s.m_fSpan;
    }
  }
  const float p = s.m_fStart + e;

  // A callback fires once when its time is passed going forward, or is passed across a wrap.
  // Example: start 1, span 2, previous 2.8, now 1.2: times 3.0 and 1.1 both fire. Times outside
  // the played range never fire.
  for (const TimeCallback& cb : m_timeCallbacks) {
    const float T = cb.time;
    if (T < s.m_fStart || T > s.m_fStart + s.m_fSpan) continue;
    const float prev = m_fPreviousPosition;
    const bool fire = (p > prev && prev < T && T <= p) || (p < prev && (T > prev || T <= p)) || T == p;
    if (fire) cb.callback(cb.user, this, p);
  }
  // Updated after the callbacks so the next step compares against this position.
  m_fPreviousPosition = p;

  const KeyMatrixList& keys = *m_pKeys;
  if (keys.empty()) return;
  const size_t last = keys.size() - 1;
  // At or past m_nAnimEnd, converted to seconds, the last key is shown.
  if (p >= static_cast<float>(m_nAnimEnd) * 0.001f) {
    m_matLocal = keys[last];
    return;
  }
  // A position past the table (animation end after the last key, zero tick length) shows the last entry.
  const double index = static_cast<double>(p) / m_fTickLength * 1000.0;
  size_t tick = m_tickTable.size() - 1;
  if (std::isfinite(index) && index >= 0.0 && index < static_cast<double>(m_tickTable.size() - 1)) {
    tick = static_cast<size_t>(index);
  } else if (std::isfinite(index) && index < 0.0) {
    tick = 0;
  }
  // Negative table values clamp to key 0.
  size_t k = static_cast<size_t>(std::max(0, m_tickTable[tick]));
  if (k >= last) {
    m_matLocal = keys[last];
    return;
  }
  const KeyTimeList& times = *m_pKeyTimes;
  // While blending, moves from the matrix captured at start toward key k + 1 by elapsed clock over
  // blend time, clamped to 0 to 1.
  if (s.m_bBlending) {
    float w = static_cast<float>(s.m_Clock.GetTime()) / s.m_fBlendTime;
    w = std::min(1.0f, std::max(0.0f, w));
    BlendMatrices(&m_matLocal, s.m_matBlendFrom, keys[k + 1], w);
  } else {
    // Interpolates between the times of keys k and k + 1. Example: times 0.1 and 0.15 with p 0.12
    // give w 0.4. Equal times give a non-finite w, which falls back to key k.
    const float t0 = k < times.size() ? times[k] : 0.0f;
    const float t1 = k + 1 < times.size() ? times[k + 1] : t0;
    float w = (p - t0) / (t1 - t0);
    if (!std::isfinite(w)) w = 0.0f;
    BlendMatrices(&m_matLocal, keys[k], keys[k + 1], w);
  }
}

// ---------------------------------------------------------------------------------------------
// starting and stopping

void Object::StartSelf(uint32_t startMs, uint32_t endMs, float offsetMs, float speed, int32_t loops,
                       bool resetAtEnd) {
  MatrixAnimationState& s = m_AnimState;
  s.m_nLoops = loops;
  s.m_fStart = static_cast<float>(startMs) * 0.001f;
  // If the start is at or past the end, the span runs to the last key time less the gap between
  // them. Example: last key 2.0 s, start 1500, end 500 gives a span of 1.0 s. Callers never pass
  // equal values.
  if (startMs < endMs) {
    s.m_fSpan = static_cast<float>(endMs - startMs) * 0.001f;
  } else {
    const float lastTime = m_pKeyTimes->empty() ? 0.0f : m_pKeyTimes->back();
    s.m_fSpan = lastTime - static_cast<float>(startMs - endMs) * 0.001f;
  }
  s.m_Clock.SetSpeed(speed);
  s.m_bPlaying = true;
  // The offset is given in ms, and the clock counts seconds.
  s.m_Clock.SetTime(offsetMs * 0.001f);
  m_fPreviousPosition = s.m_fStart;
  s.m_bResetAtEnd = resetAtEnd;
  // Cancels any blend. The blended start sets its own blend after this call.
  s.m_bBlending = false;
  s.m_fBlendTime = 0.0f;
}

void Object::StartMatrixAnimation(uint32_t startMs, uint32_t endMs, float offsetMs, float speed, int32_t loops,
                                  bool recursive, bool resetAtEnd) {
  // Only objects with two or more keys and a non-empty range start. Children follow only when
  // their m_bStartWithParent is set. Static is cleared on the whole subtree even when nothing
  // started.
  if (GetKeyCount() >= 2 && startMs != endMs) StartSelf(startMs, endMs, offsetMs, speed, loops, resetAtEnd);
  if (recursive) {
    for (Object* child : m_children) {
      if (child->m_AnimState.m_bStartWithParent)
        child->StartMatrixAnimation(startMs, endMs, offsetMs, speed, loops, true, resetAtEnd);
    }
  }
  if (m_bStatic) ClearStatic();
}

void Object::StartMatrixAnimationBlended(uint32_t startMs, uint32_t endMs, float offsetMs, float speed,
                                         float blendTime, int32_t loops, bool recursive, bool resetAtEnd) {
  // Blend times under 5 ms start playback without a blend.
  if (blendTime < 0.005f) {
    StartMatrixAnimation(startMs, endMs, offsetMs, speed, loops, recursive, resetAtEnd);
    return;
  }
  if (GetKeyCount() >= 2 && startMs != endMs) {
    StartSelf(startMs, endMs, offsetMs, speed, loops, resetAtEnd);
    // Must follow StartSelf, which resets the blend fields. The current local matrix becomes the
    // blend source.
    m_AnimState.m_matBlendFrom = m_matLocal;
    m_AnimState.m_bBlending = true;
    m_AnimState.m_fBlendTime = blendTime;
  }
  if (recursive) {
    for (Object* child : m_children) {
      if (child->m_AnimState.m_bStartWithParent)
        child->StartMatrixAnimationBlended(startMs, endMs, offsetMs, speed, blendTime, loops, true, resetAtEnd);
    }
  }
  if (m_bStatic) ClearStatic();
}

// The reset and stop apply only to objects with two or more keys. Recursion reaches every child,
// whatever its m_bStartWithParent flag.
void Object::StopMatrixAnimation(bool recursive, bool resetToFirstKey) {
  if (GetKeyCount() >= 2) {
    if (resetToFirstKey) {
      m_matLocal = (*m_pKeys)[0];
      if (m_bStatic) ClearStatic();
    }
    m_AnimState.m_bPlaying = false;
  }
  if (recursive) {
    for (Object* child : m_children) child->StopMatrixAnimation(true, resetToFirstKey);
  }
}

void Object::SetMatrixAnimationSpeed(float speed) {
  // Reaches every descendant, with no check of m_bStartWithParent.
  m_AnimState.m_Clock.SetSpeed(speed);
  for (Object* child : m_children) child->SetMatrixAnimationSpeed(speed);
}

bool Object::IsMatrixAnimationStarted(bool recursive) {
  if (m_AnimState.m_bPlaying) return true;
  if (!recursive) return false;
  for (Object* child : m_children) {
    if (child->IsMatrixAnimationStarted(true)) return true;
  }
  return false;
}

// Returns the playback position in ms. Example: start 1 s, span 2 s, clock 2.5 gives 1500. Returns
// 0 when not playing.
float Object::GetMatrixAnimationTime() {
  if (!m_AnimState.m_bPlaying) return 0.0f;
  return (std::fmod(static_cast<float>(m_AnimState.m_Clock.GetTime()), m_AnimState.m_fSpan) + m_AnimState.m_fStart) *
         1000.0f;
}

// Gives progress through the span from 0 to 1. Example: start 1, span 2, clock 0.5 gives 0.25. A
// zero span gives NaN, which the check below turns into 0.
float Object::GetMatrixAnimationProgress() {
  const MatrixAnimationState& s = m_AnimState;
  const float position =
      s.m_bPlaying ? std::fmod(static_cast<float>(m_AnimState.m_Clock.GetTime()), s.m_fSpan) + s.m_fStart : 0.0f;
  const float progress = (position - s.m_fStart) / s.m_fSpan;
  if (!(progress > 0.0f)) return 0.0f;
  return std::min(1.0f, progress);
}

void Object::SetStartAnimationFromParent(bool flag, bool recursive) {
  m_AnimState.m_bStartWithParent = flag;
  if (recursive) {
    for (Object* child : m_children) child->SetStartAnimationFromParent(flag, true);
  }
}

const KeyMatrixRecord* Object::GetKeyMatrix(unsigned index) const {
  // Uses one static record shared by all objects and overwritten by each call. An out-of-range
  // index gives time 0 and identity.
  static KeyMatrixRecord record;
  if (index < GetKeyCount()) {
    record.time = index < m_pKeyTimes->size() ? (*m_pKeyTimes)[index] : 0.0f;
    record.matrix = (*m_pKeys)[index];
  } else {
    record.time = 0.0f;
    D3DXMatrixIdentity(&record.matrix);
  }
  return &record;
}

void Object::AddKey(uint32_t timeMs, const D3DXMATRIX& matrix) {
  // Appends to lists that copies may share. m_tickTable, which UpdateMatrixAnimation uses to find
  // keys, is not changed here.
  m_pKeys->push_back(matrix);
  m_pKeyTimes->push_back(static_cast<float>(timeMs) * 0.001f);
}

void Object::ClearKeys() {
  m_pKeys->clear();
  m_bReversed = false;
}

void Object::SetReversed(bool reversed) {
  // Reverses the key order and mirrors the times about the last one. Times 0, 0.1, 0.3 become 0,
  // 0.2, 0.3. Copies sharing the lists see the change.
  if (reversed == m_bReversed) return;
  std::reverse(m_pKeys->begin(), m_pKeys->end());
  KeyTimeList& times = *m_pKeyTimes;
  if (!times.empty()) {
    const float lastTime = times.back();
    std::reverse(times.begin(), times.end());
    for (float& time : times) time = lastTime - time;
  }
  m_bReversed = reversed;
}

void Object::MakeAnimationDataUnique() {
  // Copies the shared lists so later key edits affect only this object.
  m_pKeys = std::make_shared<KeyMatrixList>(*m_pKeys);
  m_pKeyTimes = std::make_shared<KeyTimeList>(*m_pKeyTimes);
}

void Object::AddTimeCallback(float timeSeconds, TimeCallbackFunction callback, void* user) {
  // The time is in seconds and is compared with the playback position in UpdateMatrixAnimation.
  m_timeCallbacks.push_back(TimeCallback{timeSeconds, std::move(callback), user});
}

// ---------------------------------------------------------------------------------------------
// modifiers

ObjectModifier* Object::GetModifier(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= m_modifiers.size()) return nullptr;
  return m_modifiers[static_cast<size_t>(index)];
}

// index counts only the modifiers with a matching name, so index 1 returns the second modifier
// called name.
ObjectModifier* Object::FindModifier(const std::string& name, int index) const {
  int seen = 0;
  for (ObjectModifier* modifier : m_modifiers) {
    if (modifier->GetName() != name) continue;
    if (seen++ == index) return modifier;
  }
  return nullptr;
}

void Object::RemoveModifier(ObjectModifier* modifier) {
  // Removes the first occurrence from the active list only; queued modifiers are not searched.
  auto it = std::find(m_modifiers.begin(), m_modifiers.end(), modifier);
  if (it != m_modifiers.end()) m_modifiers.erase(it);
}

bool Object::HasModifier(ObjectModifier* modifier) const {
  return std::find(m_modifiers.begin(), m_modifiers.end(), modifier) != m_modifiers.end();
}

// ---------------------------------------------------------------------------------------------
// the rest

float Object::GetDistanceToWorldPosition(float x, float y, float z) const {
  const float dx = x - m_matWorld._41, dy = y - m_matWorld._42, dz = z - m_matWorld._43;
  return FastSqrt(dx * dx + dy * dy + dz * dz);
}

float Object::GetDistanceToLocalPosition(float x, float y, float z) const {
  const float dx = x - m_matLocal._41, dy = y - m_matLocal._42, dz = z - m_matLocal._43;
  return FastSqrt(dx * dx + dy * dy + dz * dz);
}

void Object::PrintHierarchy(const std::string& prefix) {
  LogMessage("%s%s\n", prefix.c_str(), m_name.c_str());
  // Each level of depth adds one tab.
  for (Object* child : m_children) child->PrintHierarchy(prefix + "\t");
}

void Object::ForEachDescendant(const std::function<void(Object*)>& callback) {
  // Visits all direct children before descending into any of them; this node itself is not
  // visited.
  for (Object* child : m_children) callback(child);
  for (Object* child : m_children) child->ForEachDescendant(callback);
}

void PrintMatrix(CLog& log, const D3DXMATRIX& m) {
  LogMessage(log, "%f %f %f %f\n", m._11, m._12, m._13, m._14);
  LogMessage(log, "%f %f %f %f\n", m._21, m._22, m._23, m._24);
  LogMessage(log, "%f %f %f %f\n", m._31, m._32, m._33, m._34);
  LogMessage(log, "%f %f %f %f\n", m._41, m._42, m._43, m._44);
}

// ---------------------------------------------------------------------------------------------
// debug picture: axes, name and key path

void Object::DrawDebug() {
  // Draws the world X, Y and Z rows as red, green and blue arrows of length 10 from the world
  // origin.
  CDebugInfo* debug = CDebugInfo::GetInstance();
  const D3DXVECTOR3 origin(m_matWorld._41, m_matWorld._42, m_matWorld._43);
  const float colours[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
  for (int axis = 0; axis < 3; ++axis) {
    const float* row = &m_matWorld._11 + axis * 4;
    const D3DXVECTOR3 dir = Normalized(D3DXVECTOR3(row[0], row[1], row[2]));
    debug->AddArrow(origin, origin + 10.0f * dir, colours[axis]);
  }
  D3DXVECTOR3 screen;
  DXUtil::ProjectToScreen(&screen, origin);
  const float white[4] = {1, 1, 1, 1};
  const float pink[4] = {1, 0.7f, 0.7f, 1};
  D3DVIEWPORT9 viewport = {};
  // Without a device the viewport stays zero-sized, so the name is drawn as off screen.
  if (IDirect3DDevice9* device = CDeviceStateManager::Instance()->GetDevice()) device->GetViewport(&viewport);
  const bool inside = screen.x >= 0 && screen.y >= 0 && screen.x < viewport.Width && screen.y < viewport.Height &&
                      screen.z > 0 && screen.z < 1;
  if (inside) {
    debug->DrawText(screen.x, screen.y, m_name, white, true);
  } else {
    // Off screen: pinned to the border nearest the node, at the height the direction to it gives.
    const float width = debug->GetTextWidth(m_name);
    const float W = static_cast<float>(viewport.Width);
    float x = screen.x;
    const float d = screen.z;
    // Clamps the label to the right edge when it would run off the right side in front of the
    // camera, or sits in the left half with negative depth. The left edge gets the mirror case.
    if ((x + width > W && d > 0) || (x < W / 2 && d < 0)) {
      x = W - width;
    } else if ((x < 0 && d > 0) || (x >= W / 2 && d < 0)) {
      x = 0;
    }
    float y = screen.y;
    Camera* camera = Camera::GetCurrent();
    if (camera) {
      const float* cp = camera->GetWorldPosition();
      const D3DXVECTOR3 campos(cp[0], cp[1], cp[2]);
      D3DXVECTOR3 u = Normalized(origin - campos);
      // Gives the direction's angle in the XY plane, or 0 for a vertical or zero vector.
      auto azimuth = [](const D3DXVECTOR3& v) {
        const float len = std::sqrt(v.x * v.x + v.y * v.y);
        if (!(len > 0.0f)) return 0.0f;
        const float a = std::asin(v.y / len);
        return v.x >= 0 ? a : static_cast<float>(D3DX_PI) - a;
      };
      camera->UpdateViewMatrix();
      const D3DXMATRIX& V = camera->m_matView;
      // The angle between the camera's look direction, the view matrix's third column, and the
      // direction to the node, both in XY.
      const float a = azimuth(D3DXVECTOR3(V._13, V._23, V._33)) - azimuth(u);
      D3DXMATRIX turn;
      D3DXMatrixRotationZ(&turn, a + camera->GetAspect() * camera->GetFieldOfView() / 2);
      D3DXVec3TransformNormal(&u, &u, &turn);
      D3DXVECTOR3 label;
      // Projects a point 1000 units along the turned direction and keeps its screen height,
      // clamped to the viewport.
      DXUtil::ProjectToScreen(&label, campos + 1000.0f * u);
      y = std::min(std::max(label.y, 0.0f), static_cast<float>(viewport.Height));
    }
    const bool bottom = y + debug->GetLineHeight() > viewport.Height;
    debug->DrawTextAligned(x, y, 0.0f, bottom ? 1.0f : 0.0f, m_name, pink, true);
  }
  // Draws the key path as half-transparent white lines from the current origin through each key's
  // position under the parent's world matrix.
  if (GetKeyCount() >= 2) {
    D3DXMATRIX parentWorld;
    if (m_pParent) {
      parentWorld = m_pParent->m_matWorld;
    } else {
      D3DXMatrixIdentity(&parentWorld);
    }
    D3DXVECTOR3 from = origin;
    for (const D3DXMATRIX& key : *m_pKeys) {
      D3DXMATRIX m;
      D3DXMatrixMultiply(&m, &key, &parentWorld);
      const D3DXVECTOR3 to(m._41, m._42, m._43);
      debug->AddLine(from, to, 0x80FFFFFF, 0x80FFFFFF);
      from = to;
    }
  }
}
