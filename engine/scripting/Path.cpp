// Paths: evaluation by distance, the builders and the debug picture.
#include "engine/scripting/Path.h"

#include "engine/core/Log.h"
#include "engine/debug/DebugInfo.h"
#include "engine/scene/Object.h"
#include "engine/scripting/Unit.h"
#include "engine/scripting/WalkSurface.h"

#include <algorithm>
#include <cmath>

namespace {

const float kSampleStep = 0.033333335f;  // a thirtieth of the length, in single precision
// The 31 samples run from 0 to about the whole length. For example, a length of 90 gives samples
// at roughly 0, 3, 6 and so on up to 90.
const int kSamples = 31;

D3DXVECTOR3 Normalized(const D3DXVECTOR3& v) {
  D3DXVECTOR3 out;
  D3DXVec3Normalize(&out, &v);
  return out;
}

float Length(const D3DXVECTOR3& v) { return D3DXVec3Length(&v); }

const D3DXCOLOR kRed(1.0f, 0.0f, 0.0f, 1.0f);
const D3DXCOLOR kBlue(0.0f, 0.0f, 1.0f, 1.0f);
const D3DXCOLOR kGreen(0.0f, 1.0f, 0.0f, 1.0f);

}  // namespace

// ---- evaluation ----

float CPath::GetLength() {
  switch (m_nKind) {
    case kSpline:
      return m_Spline.GetLength();
    case kPolyline:
      // A polyline's length is the accumulated distance of its last point, and 0 when it is empty.
      return m_Polyline.empty() ? 0.0f : m_Polyline.back().distance;
    case kLine:
      return Length(m_vLineEnd - m_vLineStart);
    case kArc:
      // Arc length is the angle in radians times the radius.
      return m_fArcAngle * m_fArcRadius;
    default:
      return 0.0f;
  }
}

bool CPath::GetPosition(float& distance, D3DXVECTOR3* position) {
  if (m_nKind != kNone && m_bLoop) {
    const float length = GetLength();
    // Only a distance past the length, or NaN, is wrapped, and the result is written back through
    // the reference. For example, length 10 and distance 25 become 5. A distance equal to the
    // length is kept as it is.
    if (!(length >= distance)) distance = std::fmod(distance, length);
  }
  const float d = distance;
  switch (m_nKind) {
    case kSpline: {
      const float length = m_Spline.GetLength();
      D3DXVECTOR3 point;
      // Past the end, the spline's end point and direction are still written, but the result is
      // false.
      if (!m_Spline.GetPosition(d > length ? length : d, &point)) return false;
      m_vPosition = *position = point;
      m_vDirection = m_Spline.m_direction;
      return !(d > length);
    }
    case kPolyline: {
      if (m_Polyline.empty()) return false;
      const PolylinePoint& last = m_Polyline.back();
      const D3DXVECTOR3 end(last.x, last.y, last.z);
      // At or past the last distance, the position is the last point and the direction comes from
      // the final segment. The result is true only at exactly the last distance. A single point
      // leaves the direction unchanged.
      if (m_Polyline.size() < 2 || d >= last.distance) {
        if (m_Polyline.size() >= 2) {
          const PolylinePoint& before = m_Polyline[m_Polyline.size() - 2];
          m_vDirection = Normalized(end - D3DXVECTOR3(before.x, before.y, before.z));
        }
        m_vPosition = *position = end;
        return d == last.distance;
      }
      // A linear scan finds the first point whose distance exceeds d. With distances 0, 4 and 10
      // and d = 6, i is 2, the span is 6 and the weights are 4/6 and 2/6, so the point lies a
      // third of the way from a to b.
      size_t i = 1;
      while (i < m_Polyline.size() && !(m_Polyline[i].distance > d)) ++i;
      // Only a not-a-number distance finds no segment.
      if (i == m_Polyline.size()) return false;
      const PolylinePoint& a = m_Polyline[i - 1];
      const PolylinePoint& b = m_Polyline[i];
      const D3DXVECTOR3 pa(a.x, a.y, a.z), pb(b.x, b.y, b.z);
      const float span = b.distance - a.distance;
      const D3DXVECTOR3 point =
          span > 0.0f ? pa * ((b.distance - d) / span) + pb * ((d - a.distance) / span) : pb;
      m_vDirection = Normalized(pb - pa);
      m_vPosition = *position = point;
      return true;
    }
    case kLine: {
      D3DXVECTOR3 point = m_vLineStart;
      bool on = false;
      const D3DXVECTOR3 span = m_vLineEnd - m_vLineStart;
      // A zero-length line gives the start point and false. The direction is left to what
      // BuildLine set.
      if (!(span.x == 0.0f && span.y == 0.0f && span.z == 0.0f)) {
        const float length = Length(span);
        const D3DXVECTOR3 u = span / length;
        // Past the length, the point clamps to the end and the result is false. d equal to the
        // length already counts as off the line.
        on = d < length;
        point = m_vLineStart + u * (on ? d : length);
        if (m_bGetPositionFromSurface && m_pSurface) {
          // Off the surface the point keeps its own height.
          m_pSurface->PlaceOnSurface(&point, on ? point.x : m_vLineEnd.x, on ? point.y : m_vLineEnd.y);
        }
      }
      m_vPosition = *position = point;
      return on;
    }
    case kArc: {
      // t is the angle travelled in radians. The arc's end is excluded, since t equal to the angle
      // fails.
      const float t = d / m_fArcRadius;
      if (!(t < m_fArcAngle)) return false;
      // Turn 1 decreases the angle and turn 2 increases it. z is left as the caller's value unless
      // the surface places the point.
      const float angle = m_nArcTurn == 1 ? m_fArcStartAngle - t : m_fArcStartAngle + t;
      const bool known = m_nArcTurn == 1 || m_nArcTurn == 2;
      position->x = known ? m_vArcCentre.x + m_fArcRadius * std::cos(angle) : 0.0f;
      position->y = known ? m_vArcCentre.y + m_fArcRadius * std::sin(angle) : 0.0f;
      // When placement fails, x and y have already been written but m_vPosition is not updated.
      if (m_bGetPositionFromSurface && m_pSurface && !m_pSurface->PlaceOnSurface(position, position->x, position->y))
        return false;
      m_vPosition = *position;
      const D3DXVECTOR3 r = m_vPosition - m_vArcCentre;
      const float k = m_nArcTurn == 1 ? 1.0f : -1.0f;
      // The tangent is r turned a quarter. For turn 1 and r = (1,0), it gives (0,-1), which
      // matches the decreasing angle. For turn 2 it gives (0,1).
      m_vDirection = Normalized(D3DXVECTOR3(k * r.y, -k * r.x, 0.0f));
      return true;
    }
    default:
      return false;
  }
}

// Only the kind and the point containers are reset. The loop flag, the surface, and the line and
// arc fields stay as they were.
void CPath::Clear() {
  m_nKind = kNone;
  m_NodePath.clear();
  m_Polyline.clear();
  m_Spline.Clear();
}

// ---- builders ----

void CPath::AppendPolylinePoint(const D3DXVECTOR3& point) {
  // Distances accumulate as 3D lengths. For example, (0,0,0) then (3,4,0) gives 0 then 5.
  float distance = 0.0f;
  if (!m_Polyline.empty()) {
    const PolylinePoint& last = m_Polyline.back();
    distance = last.distance + Length(point - D3DXVECTOR3(last.x, last.y, last.z));
  }
  m_Polyline.push_back(PolylinePoint{distance, point.x, point.y, point.z});
}

void CPath::SetPolyline(const std::vector<D3DXVECTOR3>& points) {
  m_Polyline.clear();
  for (const D3DXVECTOR3& point : points) AppendPolylinePoint(point);
}

void CPath::BuildFromNodePath(const D3DXVECTOR3& from) {
  const size_t count = m_NodePath.size();
  // With 6 nodes, the curve gets `from` and the 4 inner nodes, and the caller appends the end
  // point. A polyline keeps `from` and then every node.
  if (count >= 6) {
    // A curve: the first and last nodes give way to the start and end points.
    m_nKind = kSpline;
    m_Spline.Clear();
    m_Spline.AddPoint(from);
    for (size_t i = 1; i + 1 < count; ++i) m_Spline.AddPoint(m_NodePath[i]->GetPosition());
    return;
  }
  m_nKind = kPolyline;
  m_Polyline.clear();
  AppendPolylinePoint(from);
  for (const NetNode* node : m_NodePath) AppendPolylinePoint(node->GetPosition());
}

bool CPath::BuildPath(const D3DXVECTOR3& from, const D3DXVECTOR3& to) {
  m_bLoop = false;
  NetNode* goal = m_pSurface ? m_pSurface->GetNodeAt(to.x, to.y) : nullptr;
  // When no node lies under `to`, the previous path is left intact. Every later failure leaves the
  // kind none.
  if (!goal) return false;
  m_nKind = kNone;
  if (!m_pSurface->IsInitialized()) return false;
  m_NodePath.clear();
  if (!m_pSurface->m_Net.FindPathFromPoint(from, goal, m_NodePath, m_bUseSmoothPath)) return false;
  BuildFromNodePath(from);
  // The end point takes the goal node's height.
  const D3DXVECTOR3 end(to.x, to.y, goal->z);
  if (m_nKind == kSpline) {
    m_Spline.AddPoint(end);
  } else {
    const float planar = std::sqrt((end.x - goal->x) * (end.x - goal->x) + (end.y - goal->y) * (end.y - goal->y));
    // On a polyline, `to` is appended only when it lies off the goal node in the plane, one planar
    // gap beyond the last distance.
    if (planar > 0.0f) m_Polyline.push_back(PolylinePoint{m_Polyline.back().distance + planar, end.x, end.y, end.z});
  }
  return true;
}

bool CPath::BuildPathFromNodes(NetNode* start, NetNode* goal) {
  m_nKind = kNone;
  m_bLoop = false;
  // The kind is set to none first, so every false return leaves no path. A start equal to the goal
  // is refused.
  if (!goal || !m_pSurface || !m_pSurface->IsInitialized() || !start || start == goal) return false;
  m_NodePath.clear();
  if (!m_pSurface->m_Net.FindPath(start, goal, m_NodePath, m_bUseSmoothPath)) return false;
  const size_t count = m_NodePath.size();
  if (count < 2) return false;
  // Here the threshold is 5, and every node is kept, the ends included.
  if (count >= 5) {
    m_nKind = kSpline;
    m_Spline.Clear();
    for (const NetNode* node : m_NodePath) m_Spline.AddPoint(node->GetPosition());
  } else {
    m_nKind = kPolyline;
    m_Polyline.clear();
    for (const NetNode* node : m_NodePath) AppendPolylinePoint(node->GetPosition());
  }
  return true;
}

bool CPath::BuildPathFromPoint(const D3DXVECTOR3& from, NetNode* goal) {
  m_bLoop = false;
  if (!goal) return false;
  m_nKind = kNone;
  if (!m_pSurface || !m_pSurface->IsInitialized()) return false;
  m_NodePath.clear();
  if (!m_pSurface->m_Net.FindPathFromPoint(from, goal, m_NodePath, m_bUseSmoothPath)) return false;
  BuildFromNodePath(from);
  // The curve lost its last node in BuildFromNodePath, so the goal is added back here. A polyline
  // already ends at it.
  if (m_nKind == kSpline) m_Spline.AddPoint(goal->GetPosition());
  return true;
}

bool CPath::BuildLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to) {
  m_bLoop = false;
  m_vLineStart = from;
  m_vLineEnd = to;
  m_nKind = kLine;
  // Equal points leave the previous direction in place.
  if (!(from == to)) m_vDirection = Normalized(to - from);
  return true;
}

bool CPath::BuildArc(const D3DXVECTOR3& start, const D3DXVECTOR3& centre, int turn, float arcAngle) {
  m_bLoop = false;
  m_nKind = kArc;
  m_vArcCentre = centre;
  m_vLineStart = start;
  m_fArcAngle = arcAngle;
  m_nArcTurn = turn;
  // The radius is 1% larger than the start's distance from the centre, so the arc runs just
  // outside `start`.
  m_fArcRadius = 1.01f * Length(start - centre);
  const D3DXVECTOR3 u = Normalized(start - centre);
  const float a = std::asin(u.y / std::sqrt(u.x * u.x + u.y * u.y));
  // The angle comes from asin of y over the planar length, mirrored for negative x. For example, u
  // = (-1,0,0) gives pi. A direction straight along z makes asin NaN, and the angle becomes 0.
  m_fArcStartAngle = std::isnan(a) ? 0.0f : (u.x >= 0.0f ? a : static_cast<float>(D3DX_PI) - a);
  // A start at the centre gives false, but the kind is still arc.
  return m_fArcRadius > 0.0f;
}

bool CPath::BuildRoundPath(const D3DXVECTOR3& from, const D3DXVECTOR3& centre, const D3DXVECTOR3& to) {
  m_bLoop = false;
  m_nKind = kSpline;
  m_Spline.Clear();
  D3DXVECTOR3 a = from - centre, b = to - centre;
  const float ra = Length(a), rb = Length(b);
  a = Normalized(a);
  b = Normalized(b);
  D3DXVECTOR3 cross;
  D3DXVec3Cross(&cross, &a, &b);
  // sweep is the unsigned angle between a and b, from 0 to pi.
  const float sweep = std::atan2(Length(cross), D3DXVec3Dot(&a, &b));
  const float side = std::atan2(std::sqrt((b.y * a.z) * (b.y * a.z) + (b.x * a.z) * (b.x * a.z) +
                                          (a.x * b.x + a.y * b.y) * (a.x * b.x + a.y * b.y)),
                                a.x * b.y - a.y * b.x);
  // sign is +1 when a.x*b.y - a.y*b.x is positive, since the atan2 is then below a quarter turn. A
  // negative value gives -1.
  const float sign = side < 1.5707964f ? 1.0f : -1.0f;
  m_Spline.AddPoint(from);
  // Nine inner points rotate a about z by tenths of the sweep while the radius blends from ra to
  // rb. For example, with ra 10, rb 20 and a 90-degree sweep, i = 5 gives 45 degrees at radius 15.
  // Together with the two ends, the curve has 11 points.
  for (int i = 1; i <= 9; ++i) {
    const float f = sign * 0.1f * static_cast<float>(i) * sweep;
    const D3DXVECTOR3 turned(a.x * std::cos(f) - a.y * std::sin(f), a.x * std::sin(f) + a.y * std::cos(f), a.z);
    const float r = (1.0f - 0.1f * static_cast<float>(i)) * ra + 0.1f * static_cast<float>(i) * rb;
    m_Spline.AddPoint(centre + turned * r);
  }
  m_Spline.AddPoint(to);
  return true;
}

bool CPath::BuildRoundPathAroundObject(const D3DXVECTOR3& from, Object* centre, Object* target) {
  if (!centre || !target || centre == target) return false;
  // Uses world positions of the two objects, which must be distinct.
  const float* c = centre->GetWorldPosition();
  const float* t = target->GetWorldPosition();
  return BuildRoundPath(from, D3DXVECTOR3(c[0], c[1], c[2]), D3DXVECTOR3(t[0], t[1], t[2]));
}

bool CPath::BuildCustomPath(const std::vector<D3DXVECTOR3>& points) {
  m_bLoop = false;
  // Clear runs before the count check, so too few points leave no path.
  Clear();
  if (points.size() < 2) {
    LogMessage("Error at function CPath::BuildCustomPath not enough points, must be at least 2.\n");
    return false;
  }
  // Two or three points make a polyline, and four or more make a curve.
  if (points.size() <= 3) {
    m_nKind = kPolyline;
    SetPolyline(points);
    return true;
  }
  m_nKind = kSpline;
  for (const D3DXVECTOR3& point : points) m_Spline.AddPoint(point);
  return true;
}

bool CPath::BuildCustomPathPolyline(const std::vector<D3DXVECTOR3>& points) {
  m_bLoop = false;
  Clear();
  if (points.size() < 2) {
    LogMessage("Error at function CPath::BuildCustomPathPolyline not enough points, must be at least 2.\n");
    return false;
  }
  m_nKind = kPolyline;
  SetPolyline(points);
  return true;
}

bool CPath::BuildIntermediatePath(CPath* target, float* targetDistance, float distance, float blend) {
  if (!target) {
    LogMessage("Error at function CPath::BuildIntermediatePath, new path is null.\n");
    return false;
  }
  // A looping path wraps `here`, but the wrapped value is not used.
  float here = distance;
  D3DXVECTOR3 start(0.0f, 0.0f, 0.0f);
  if (!GetPosition(here, &start)) {
    LogMessage("Error at function CPath::BuildIntermediatePath, failed to get initial position on this path.\n");
    return false;
  }
  // This path's direction at `distance`, captured before this path is rebuilt.
  const D3DXVECTOR3 heading = m_vDirection;
  const float step = target->GetLength() * kSampleStep;
  D3DXVECTOR3 nearest(0.0f, 0.0f, 0.0f);
  float nearestDistance = 0.0f, best = 0.0f;
  for (int i = 0; i < kSamples; ++i) {
    float t = static_cast<float>(i) * step;
    D3DXVECTOR3 sample = start;
    // The same 31 samples as GetNearestPosition, taken on the target. Any failing sample aborts.
    if (!target->GetPosition(t, &sample)) {
      LogMessage("Error at function CPath::BuildIntermediatePath, failed to get nearest position on new path.\n");
      return false;
    }
    const float gap = Length(sample - start);
    if (i == 0 || gap < best) {
      best = gap;
      nearest = sample;
      nearestDistance = t;
    }
  }
  // A blend of 0 makes a straight line to the nearest sample.
  if (blend == 0.0f) {
    BuildLine(start, nearest);
    *targetDistance = nearestDistance;
    return true;
  }
  m_bLoop = false;
  Clear();
  m_nKind = kSpline;
  m_Spline.AddPoint(start);
  // The four points start, start plus heading times blend/3, join minus the target's tangent times
  // blend/3, and join make the curve leave along this path's heading and meet the target along its
  // own. For example, a blend of 3 puts each inner point 1 unit from its end.
  m_Spline.AddPoint(start + heading * (blend / 3.0f));
  float joined = nearestDistance + blend;
  D3DXVECTOR3 join = nearest;
  // This also sets target->m_vDirection, which is used next. On a looping target, `joined` is
  // wrapped and that wrapped value is returned.
  if (!target->GetPosition(joined, &join)) {
    LogMessage("Error at function CPath::BuildIntermediatePath, failed to get additional position on new path.\n");
    Clear();
    return false;
  }
  m_Spline.AddPoint(join - target->m_vDirection * (blend / 3.0f));
  m_Spline.AddPoint(join);
  *targetDistance = joined;
  return true;
}

bool CPath::Resample(CPath* source, int count) {
  if (!source || count < 3) return false;
  const float length = source->GetLength();
  std::vector<D3DXVECTOR3> points;
  points.reserve(static_cast<size_t>(count) + 1);
  D3DXVECTOR3 point = source->m_vLineStart;
  for (int i = 0; i < count; ++i) {
    // The count includes both ends. For example, 5 samples over length 8 fall at 0, 2, 4, 6 and 8.
    // A failing GetPosition leaves the previous point, and the first default is m_vLineStart.
    float d = static_cast<float>(i) * length / static_cast<float>(count - 1);
    source->GetPosition(d, &point);
    points.push_back(point);
  }
  // Repeating the first point closes a loop. With count 3 this makes 4 points and therefore a
  // curve.
  if (source->m_bLoop) points.push_back(points.front());
  const bool loop = source->m_bLoop;
  const bool built = BuildCustomPath(points);
  // BuildCustomPath clears the loop flag, so it is restored afterwards.
  m_bLoop = loop;
  return built;
}

bool CPath::GetNearestPosition(D3DXVECTOR3* position, float* distance, const D3DXVECTOR3& point) {
  const float step = GetLength() * kSampleStep;
  float best = 0.0f;
  for (int i = 0; i < kSamples; ++i) {
    float t = static_cast<float>(i) * step;
    D3DXVECTOR3 sample = point;
    if (!GetPosition(t, &sample)) return false;
    const float gap = Length(sample - point);
    // The gap is measured in 3D, and ties keep the earlier sample.
    if (i == 0 || gap < best) {
      best = gap;
      *position = sample;
      *distance = t;
    }
  }
  return true;
}

bool CPath::IsBlockedByUnits(CUnit* own, const std::vector<CUnit*>& units, float ahead, int samples) {
  // A negative or NaN reach counts as blocked.
  if (!(ahead >= 0.0f)) return true;
  if (samples <= 0) return false;
  // The samples lie at distances from the path's start, not from m_vPosition, up to the smaller of
  // length and reach.
  const float step = std::min(GetLength(), ahead) / static_cast<float>(samples);
  const float ownRadius = own ? own->m_fRadius : 0.0f;
  for (int i = 1; i <= samples; ++i) {
    float d = static_cast<float>(i) * step;
    D3DXVECTOR3 point = m_vPosition;
    if (!GetPosition(d, &point)) return true;
    for (const CUnit* unit : units) {
      if (!unit || unit == own) continue;
      const float dx = point.x - unit->m_vPosition.x, dy = point.y - unit->m_vPosition.y;
      // The test is planar. For example, radii 1 and 2 with a gap of 2.5 count as blocked. A
      // sample that falls off the path also counts as blocked.
      if (std::sqrt(dx * dx + dy * dy) < ownRadius + unit->m_fRadius) return true;
    }
  }
  return false;
}

bool CPath::EndsWithin(float ahead, int samples) {
  if (!(ahead >= 0.0f)) return true;
  if (samples <= 0) return false;
  const bool loop = m_bLoop;
  // Looping is switched off so that a distance past the end fails instead of wrapping. The flag is
  // restored afterwards.
  m_bLoop = false;
  const float reach = std::min(GetLength(), ahead);
  bool ends = false;
  for (int i = 1; i <= samples && !ends; ++i) {
    float d = static_cast<float>(i) * reach / static_cast<float>(samples);
    D3DXVECTOR3 point = m_vPosition;
    ends = !GetPosition(d, &point);
  }
  m_bLoop = loop;
  return ends;
}

// ---- debug picture ----

void CPath::DrawMarker(CDebugInfo* debug, const D3DXVECTOR3& point, const D3DXCOLOR& colour, float size) {
  if (!debug) return;
  // Draws a post of height `size`, with four arms from the base to the top's sides and a cross
  // across the top.
  const D3DXVECTOR3 top = point + D3DXVECTOR3(0.0f, 0.0f, size);
  const D3DXVECTOR3 armX(size / 4.0f, 0.0f, 0.0f), armY(0.0f, size / 4.0f, 0.0f);
  debug->AddLine(point, top, colour);
  debug->AddLine(point, top + armX, colour);
  debug->AddLine(point, top - armX, colour);
  debug->AddLine(point, top + armY, colour);
  debug->AddLine(point, top - armY, colour);
  debug->AddLine(top - armX, top + armX, colour);
  debug->AddLine(top - armY, top + armY, colour);
}

void CPath::DebugDraw(CDebugInfo* debug) {
  if (!debug) return;
  // The marker size is the larger cell dimension of the surface's net, or 100 without a surface.
  const float size = m_pSurface ? std::max(m_pSurface->m_Net.m_fCellWidth, m_pSurface->m_Net.m_fCellHeight) : 100.0f;
  const bool loop = m_bLoop;
  // Looping is off while drawing so evaluations never wrap. The GetPosition calls below overwrite
  // m_vPosition and m_vDirection.
  m_bLoop = false;
  if (m_nKind == kSpline && !m_Spline.m_cornerPoints.empty()) {
    m_Spline.DebugDraw(kBlue);
    D3DXVECTOR3 point(0.0f, 0.0f, 0.0f);
    if (m_Spline.GetPosition(0.0f, &point)) DrawMarker(debug, point, kRed, size);
    // The end marker sits 0.01 before the spline's length, to stay within the spline.
    if (m_Spline.GetPosition(m_Spline.GetLength() - 0.01f, &point)) DrawMarker(debug, point, kRed, size);
  } else if (m_nKind == kPolyline && m_Polyline.size() >= 2) {
    auto at = [this](size_t i) { return D3DXVECTOR3(m_Polyline[i].x, m_Polyline[i].y, m_Polyline[i].z); };
    DrawMarker(debug, at(0), kRed, size);
    // Segments alternate colours, starting with blue.
    for (size_t i = 1; i < m_Polyline.size(); ++i) debug->AddLine(at(i - 1), at(i), i % 2 == 1 ? kBlue : kRed);
    DrawMarker(debug, at(m_Polyline.size() - 1), kRed, size);
  } else if (m_nKind == kLine) {
    debug->AddLine(m_vLineStart, m_vLineEnd, kBlue);
  } else if (m_nKind == kArc) {
    // Nine chords cover the first nine tenths of the arc. A tenth chord would end at exactly the
    // arc angle, where GetPosition returns false.
    const float step = 0.1f * m_fArcAngle * m_fArcRadius;
    for (int n = 1; n <= 9; ++n) {
      float d0 = static_cast<float>(n - 1) * step, d1 = static_cast<float>(n) * step;
      D3DXVECTOR3 p0 = m_vLineStart, p1 = m_vLineStart;
      if (GetPosition(d0, &p0) && GetPosition(d1, &p1)) debug->AddLine(p0, p1, kGreen);
    }
  }
  m_bLoop = loop;
}
