// The steps a unit's script takes along a path, one per call: following a net path, going straight,
// going round a centre and moving along the held path; the speed update, the collision test and the
// two manoeuvres around other units (a detour arc, and turning aside from a unit coming head-on).
#include "engine/core/Log.h"
#include "engine/debug/DebugInfo.h"
#include "engine/scene/Object.h"
#include "engine/scene/PerlinNoise.h"
#include "engine/scripting/LuaClassBinder.h"
#include "engine/scripting/Unit.h"
#include "engine/scripting/UnitLua.h"
#include "engine/scripting/UnitManager.h"
#include "engine/scripting/WalkSurface.h"
#include "engine/scripting/lua_Object.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace unitlua;

namespace {
// Numerically FLT_EPSILON. It serves as the tolerance for a moved destination and as the line
// between an unset timer (0) and a set one.
const float kEpsilon = 1.1920929e-7f;
// Change of the collision radius factor per unit of FrameStep; going from 1 to 0 takes 4 units.
const float kFactorRate = 0.25f;
// Values of m_nState: follow the path, follow a detour arc around another unit, or turn aside from
// a unit coming head-on.
enum { kMoving = 1, kResolve = 2, kAvoid = 3 };

// Only x and y count, so a destination that changes only in height is not treated as new.
bool DestinationMoved(const D3DXVECTOR3& p, const D3DXVECTOR3& destination) {
  return std::fabs(p.x - destination.x) > kEpsilon || std::fabs(p.y - destination.y) > kEpsilon;
}
}  // namespace

// ---- shared pieces of the steps ----

void CUnit::UpdateSpeed() {
  // Cleared every step so that only DetectCollisions, later in the same step, can set it. With
  // acceleration off, the speed stays as the scripts set it.
  m_bCollisionDetected = false;
  if (!m_bUseAcceleration) return;
  if (m_nAccelerationType == 1) {
    m_fSpeed = EvaluateSpeedProfile(GetSpeedProfile(), m_fPathPosition, m_Path.GetLength());
    return;
  }
  // Manual mode moves the speed toward m_fDestSpeed at 0.5 times range over distance per unit of
  // frame step, range being the squared gap between max and min speed. Example: max 4, min 0 and
  // distance 2 give range 16 and rate 4, so a step of 0.1 changes the speed by 0.4, clamped at the
  // target so it never overshoots.
  const float range = (m_fMaxSpeed - m_fMinSpeed) * (m_fMaxSpeed - m_fMinSpeed);
  if (m_fSpeed > m_fDestSpeed) {
    m_fSpeed -= std::fabs(FrameStep() * (0.5f / m_fDecelerationDist * range));
    if (m_fSpeed < m_fDestSpeed) m_fSpeed = m_fDestSpeed;
  } else if (m_fSpeed < m_fDestSpeed) {
    m_fSpeed += std::fabs(FrameStep() * (0.5f / m_fAccelerationDist * range));
    if (m_fSpeed > m_fDestSpeed) m_fSpeed = m_fDestSpeed;
  }
}

bool CUnit::WaitGateCloses() {
  // Zero means no wait. While the wait time lies ahead, the caller skips the rest of its step;
  // once it has passed, the wait is cleared and false is returned.
  if (m_fWaitUntil == 0.0f) return false;
  if (m_fWaitUntil > Now()) return true;
  m_fWaitUntil = 0.0f;
  return false;
}

// Crowded units shrink their collision circles; one that stays shrunk for a second slows down for a
// while, unless a neighbour has already done so.
void CUnit::UpdateCollisionRadiusFactor() {
  const float now = Now(), dt = FrameStep();
  // The factor shrinks while other units were near or the unit is resolving, and grows otherwise.
  float f = m_bUnitsNearby || m_nState == kResolve ? m_fCollisionRadiusFactor - dt * kFactorRate
                                                   : m_fCollisionRadiusFactor + dt * kFactorRate;
  // The unclamped value is stored first so the 0.1 test sees it; the clamp to 0..1 follows.
  m_fCollisionRadiusFactor = f;
  float t = 0.0f;
  if (f >= 0.1f) {
    m_fSlowDownTime = 0.0f;
  } else {
    t = m_fSlowDownTime;
    // The first call below 0.1 arms a timer one second ahead. It stays armed while the factor
    // stays low and is cleared once the factor is back at 0.1 or more.
    if (t < kEpsilon) m_fSlowDownTime = t = now + 1.0f;
  }
  m_fCollisionRadiusFactor = std::min(std::max(f, 0.0f), 1.0f);
  // Fires when that second has passed and no slowdown is running. m_NearbyUnits still holds the
  // units DetectCollisions found during the previous step, because it is cleared only at the end
  // of this method.
  if (m_fSlowDownEndTime <= kEpsilon && t > kEpsilon && now > t) {
    m_fSlowDownTime = 0.0f;
    const bool neighbourSlowed = std::any_of(m_NearbyUnits.begin(), m_NearbyUnits.end(),
                                             [](const CUnit* unit) { return unit->m_bSlowedByCollision; });
    if (!neighbourSlowed) {
      SlowDown(RandomFloat(0.5f, 0.75f));
      // The slowdown lasts at least 3 units of Now and ends only once no units are near.
      m_fSlowDownEndTime = now + 3.0f;
    }
  }
  if (m_fSlowDownEndTime > kEpsilon && now > m_fSlowDownEndTime && !m_bUnitsNearby) {
    m_fSlowDownEndTime = 0.0f;
    // Ending the slowdown also restores the full collision radius.
    m_fCollisionRadiusFactor = 1.0f;
    RestoreSpeed();
  }
  m_bUnitsNearby = false;
  m_NearbyUnits.clear();
}

// Rebuilds the given kind of path from where the unit stands to its stored target; returns false
// for a kind not listed.
bool CUnit::RebuildPath(PathKind kind) {
  switch (kind) {
    case PathKind::kNet: return m_Path.BuildPath(m_vPosition, m_vDestination);
    case PathKind::kLine: return m_Path.BuildLine(m_vPosition, m_vDestination);
    case PathKind::kRound: return m_Path.BuildRoundPath(m_vPosition, m_vRoundPathA, m_vRoundPathB);
  }
  return false;
}

// Saves path distance, position and direction in start so a blocked step can be undone, then
// advances by speed times frame step. False means the new distance lies past the path's end.
bool CUnit::AdvanceOnPath(StepStart& start, float& step) {
  start = {m_fPathPosition, m_vPosition, m_vDirection};
  step = FrameStep() * m_fSpeed;
  m_fPathPosition += step;
  const bool within = m_Path.GetPosition(m_fPathPosition, &m_vPosition);
  m_vDirection = m_Path.GetDirection();
  return within;
}

// A collision the unit cannot push aside puts it back where the step began and starts a detour.
void CUnit::HandleCollisions(const StepStart& start, float step) {
  // Only the first colliding unit is tried with PushFromPath; if that succeeds, the step stands.
  if (!DetectCollisions() || PushFromPath(m_CollidingUnits.front())) return;
  m_fPathPosition = start.pathPosition;
  m_vPosition = start.position;
  m_vDirection = start.direction;
  StartResolve(step);
}

void CUnit::MovingStep(PathKind kind) {
  StepStart start;
  float step;
  if (!AdvanceOnPath(start, step)) {
    // Past the end the unit is snapped to the end point (the round path's second point for round
    // paths) and marked arrived. Collisions are still tested after arrival.
    m_vPosition = kind == PathKind::kRound ? m_vRoundPathB : m_vDestination;
    m_bArrived = true;
    m_fPathPosition = 0.0f;
  }
  HandleCollisions(start, step);
  if (kind != PathKind::kNet) return;
  // Only the net path looks for head-on units, matching StateStep's rule.
  if (CUnit* other = FindHeadOnUnit()) {
    m_nState = kAvoid;
    // Both units end up with the same side value, taken from this unit's heading, but the other
    // gets it only when its priority is lower.
    if (other->m_nPriority < m_nPriority) other->m_nResolveSide = ComputeResolveSide(other);
    m_fAvoidEndTime = Now() + 3.0f;
  }
}

void CUnit::ResolveStep(PathKind kind) {
  // On a failed rebuild the unit goes back to Moving without having arrived. Clearing the round
  // anchors makes the next FollowRoundPath call rebuild.
  auto rebuildFailed = [this, kind] {
    m_nState = kMoving;
    m_bArrived = false;
    if (kind == PathKind::kRound) m_vRoundPathA = m_vRoundPathB = kUnset;
  };
  StepStart start;
  float step;
  // Reaching the end of the arc rebuilds toward the target and zeroes the remaining time, so the
  // timer check below ends the detour in the same call.
  if (!AdvanceOnPath(start, step)) {
    if (!RebuildPath(kind)) rebuildFailed();
    m_fPathPosition = 0.0f;
    m_fResolveTimeLeft = 0.0f;
  }
  HandleCollisions(start, step);
  m_fResolveTimeLeft -= FrameStep();
  // The detour lasts m_fResolveTimeLeft, set by BuildResolvePathAround; only when it runs out does
  // the unit return to Moving on a new path.
  if (m_fResolveTimeLeft > 0.0f) return;
  const bool built = RebuildPath(kind);
  m_nState = kMoving;
  m_fPathPosition = 0.0f;
  m_fResolveTimeLeft = 0.0f;
  // A net or straight path is built once more from where the detour ended at the next call.
  if (kind != PathKind::kRound) {
    if (built) m_vDestination = kUnset;
  } else if (!built) {
    rebuildFailed();
  }
}

void CUnit::AvoidStep() {
  if (FindHeadOnUnit()) {
    // While a head-on unit remains, the heading turns by rotation speed times frame step, negative
    // for side 2.
    const float turn = FrameStep() * m_fRotationSpeed;
    RotateDirection(m_nResolveSide == 2 ? -turn : turn);
  }
  // The unit moves along its own heading, not along the path. The path distance still advances,
  // but only to find the path point the unit has drifted from.
  StepStart start = {m_fPathPosition, m_vPosition, m_vDirection};
  const float step = FrameStep() * m_fSpeed;
  m_fPathPosition += step;
  D3DXVECTOR3 pathPoint = m_vPosition;
  m_Path.GetPosition(m_fPathPosition, &pathPoint);
  D3DXVec3Normalize(&m_vDirection, &m_vDirection);
  m_vPosition += m_vDirection * step;
  const D3DXVECTOR3 offset = m_vPosition - pathPoint;
  // Drifting farther than three radii from that point (3 with radius 1) ends the manoeuvre early
  // and clears the destination, so the next call builds a new path.
  if (D3DXVec3Length(&offset) > 3.0f * m_fRadius) {
    m_vDestination = kUnset;
    m_nState = kMoving;
    m_fPathPosition = 0.0f;
    m_fAvoidEndTime = 0.0f;
  }
  HandleCollisions(start, step);
  // Otherwise, turning aside ends when m_fAvoidEndTime passes. The early exit above sets it to 0,
  // so that case also falls through here.
  if (m_fAvoidEndTime >= Now()) return;
  m_vDestination = kUnset;
  m_fAvoidEndTime = 0.0f;
  m_fPathPosition = 0.0f;
  m_nState = kMoving;
}

void CUnit::SetDestination(const D3DXVECTOR3& destination) {
  m_vDestination = destination;
  // Without a walk surface the destination has no node.
  m_pDestinationNode = m_pWalkSurface ? m_pWalkSurface->GetNodeAt(destination.x, destination.y) : nullptr;
  m_bArrived = false;
}

// Only net paths turn aside; the other steps end Avoid before they get here.
void CUnit::StateStep(PathKind kind) {
  if (m_nState == kMoving)
    MovingStep(kind);
  else if (m_nState == kResolve)
    ResolveStep(kind);
  else if (m_nState == kAvoid && kind == PathKind::kNet)
    AvoidStep();
}

// ---- the steps ----

void CUnit::FollowPath(const D3DXVECTOR3& destination) {
  // Order matters: speed first, then the wait check, which skips the radius factor and movement,
  // then either a new path or one state step. h0 is the height before moving and is passed to
  // UpdateTransform.
  UpdateSpeed();
  if (WaitGateCloses()) return;
  UpdateCollisionRadiusFactor();
  const float h0 = m_vPosition.z;
  if (DestinationMoved(destination, m_vDestination)) {
    SetDestination(destination);
    // Building a new path takes the whole call, so the unit does not move until the next one.
    if (!m_Path.BuildPath(m_vPosition, m_vDestination)) {
      // With debug output on, red markers of size 10 are drawn at both ends with a line between
      // them.
      if (m_bOutputDebugInfo) {
        m_DebugStrings.push_back("___Debug_Error: Failed to build path");
        CDebugInfo* debug = CDebugInfo::GetInstance();
        const D3DXCOLOR red(1.0f, 0.0f, 0.0f, 1.0f);
        m_Path.DrawMarker(debug, m_vPosition, red, 10.0f);
        m_Path.DrawMarker(debug, m_vDestination, red, 10.0f);
        if (debug) debug->AddLine(m_vPosition, m_vDestination, red);
      }
      // A failed build reports arrival through m_bArrived and clears the destination.
      m_bArrived = true;
      m_vDestination = kUnset;
      return;
    }
    m_fPathPosition = 0.0f;
    m_nState = kMoving;
    UpdateTransform(h0);
    return;
  }
  StateStep(PathKind::kNet);
  UpdateTransform(h0);
}

void CUnit::MoveTo(const D3DXVECTOR3& destination) {
  // Exact equality in x and y, unlike DestinationMoved's tolerance, counts as being there; no
  // speed update or step happens then.
  if (m_vPosition.x == destination.x && m_vPosition.y == destination.y) {
    m_bArrived = true;
    return;
  }
  UpdateSpeed();
  if (m_nState == kAvoid) m_nState = kMoving;
  if (WaitGateCloses()) return;
  const float h0 = m_vPosition.z;
  if (destination.x != m_vDestination.x || destination.y != m_vDestination.y) {
    SetDestination(destination);
    // The result of BuildLine is not checked.
    m_Path.BuildLine(m_vPosition, m_vDestination);
    m_fPathPosition = 0.0f;
    m_nState = kMoving;
  } else {
    StateStep(PathKind::kLine);
  }
  UpdateTransform(h0);
}

void CUnit::FollowRoundPath(const D3DXVECTOR3& centre, const D3DXVECTOR3& end) {
  UpdateSpeed();
  if (m_nState == kAvoid) m_nState = kMoving;
  if (WaitGateCloses()) return;
  const float h0 = m_vPosition.z;
  // Centre and end are compared exactly and in all three coordinates, so any change rebuilds the
  // round path.
  if (centre != m_vRoundPathA || end != m_vRoundPathB) {
    m_vRoundPathA = centre;
    m_vRoundPathB = end;
    m_bArrived = false;
    if (!m_Path.BuildRoundPath(m_vPosition, centre, end)) {
      // Clearing the anchors makes the next call try the build again; this return also skips
      // UpdateTransform.
      m_vRoundPathA = m_vRoundPathB = kUnset;
      return;
    }
    m_fPathPosition = 0.0f;
    m_nState = kMoving;
  } else {
    StateStep(PathKind::kRound);
  }
  UpdateTransform(h0);
}

void CUnit::Move() {
  UpdateSpeed();
  // Moves along the held path only, with no collision tests or wait check, and forces Moving.
  m_nState = kMoving;
  const float h0 = m_vPosition.z;
  float distance = m_fPathPosition + FrameStep() * m_fSpeed;
  if (m_Path.GetPosition(distance, &m_vPosition)) {
    m_vDirection = m_Path.GetDirection();
    m_bArrived = false;
  } else {
    m_bArrived = true;
  }
  // The distance is stored even when it lies past the end.
  m_fPathPosition = distance;
  UpdateTransform(h0);
}

bool CUnit::BuildPath(const D3DXVECTOR3& destination) {
  // A destination within the tolerance keeps the current path and counts as success; unlike
  // FollowPath, the destination node is not looked up.
  if (!DestinationMoved(destination, m_vDestination)) return true;
  m_vDestination = destination;
  m_bArrived = false;
  if (!m_Path.BuildPath(m_vPosition, destination)) {
    m_vDestination = kUnset;
    return false;
  }
  m_nState = kMoving;
  m_fPathPosition = 0.0f;
  return true;
}

bool CUnit::SetPositionOnPath(float distance) {
  const float requested = distance;
  D3DXVECTOR3 point;
  // Fails without moving when the path cannot give a point at that distance or the manager reports
  // the spot occupied.
  if (!m_Path.GetPosition(distance, &point)) {
    LogBadArgument("Warning unable to set new path position, failed to get position from path.\n");
    return false;
  }
  if (m_pManager && m_pManager->IsPositionOccupied(point, this)) {
    LogBadArgument("Warning unable to set new path position, collisions detected.\n");
    return false;
  }
  m_fPathPosition = distance;
  m_vPosition = point;
  m_vDirection = m_Path.GetDirection();
  // Arrival needs exactly the path length: with length 10, distance 10 arrives and 9.999 does not.
  m_bArrived = requested == m_Path.GetLength();
  // With surface placement on, PlaceOnSurface fills m_vPosition from the surface at the point's x
  // and y before the transform is rebuilt.
  if (m_bGetPositionFromSurface) PlaceOnSurface(m_vPosition, point.x, point.y);
  UpdateTransform(m_vPosition.z);
  return true;
}

bool CUnit::BuildIntermediatePath(const std::string& name, float blend, float& join) {
  CPath* target = m_pManager ? m_pManager->GetCustomPath(name) : nullptr;
  if (!target) {
    LogBadArgument(("Error at function CUnit::BuildIntermediatePath, no path with name " + name + ".\n").c_str());
    return false;
  }
  // Blends from the current path distance into the named path by blend and writes the joining
  // distance to join. The unit is then put at the new path's start.
  if (!m_Path.BuildIntermediatePath(target, &join, m_fPathPosition, blend)) {
    LogBadArgument("Error at function CUnit::BuildIntermediatePath failed to build path.\n");
    return false;
  }
  SetPositionOnPath(0.0f);
  return true;
}

// ---- collisions and manoeuvres ----

// Wide enough for every test of the scans below: a radius times its factor (0 to 1) never exceeds
// the radius or 0, whichever is larger, so negative radii bound nothing beyond 0.
float CUnit::NeighbourBound() const {
  // Example: radius 1 and largest radius 1.5 give 5, which covers the nearby test of 2 times 1
  // plus 2 times 1.5 in DetectCollisions.
  const float largest = m_pManager ? m_pManager->GetLargestRadius() : 0.0f;
  // std::max keeps a NaN first argument, and a NaN bound makes the manager scan the whole list.
  return 2.0f * (std::max(m_fRadius, 0.0f) + std::max(largest, 0.0f));
}

bool CUnit::DetectCollisions() {
  m_CollidingUnits.clear();
  bool found = false;
  if (m_pManager) {
    // Own radius scaled by its collision factor, used in the collision test below.
    const float own = m_fRadius * m_fCollisionRadiusFactor;
    for (CUnit* unit : m_pManager->UnitsNear(m_vPosition.x, m_vPosition.y, NeighbourBound())) {
      if (!unit || unit == this) continue;
      const float g = PlanarDistance(m_vPosition, unit->m_vPosition);
      // Units count as near within twice both full radii, but collide only within the
      // factor-scaled radii. With both radii 1 and both factors 0.5, they are near under 4 and
      // colliding under 1.
      if (g < 2.0f * unit->m_fRadius + 2.0f * m_fRadius) {
        m_bUnitsNearby = true;
        m_NearbyUnits.insert(unit);
      }
      if (g < unit->m_fRadius * unit->m_fCollisionRadiusFactor + own) {
        m_CollidingUnits.push_back(unit);
        found = true;
      }
    }
  }
  // The end of a collision that a detour could not escape is flagged once, when no unit collides
  // any more; the flag is not cleared here.
  if (!found && m_bInCollision) {
    m_bInCollision = false;
    m_bCollisionEnded = true;
  }
  m_bCollisionDetected = found;
  return found;
}

void CUnit::StartResolve(float step) {
  CUnit* other = m_CollidingUnits.front();
  // A moving other gets a freshly computed side; one already resolving lends its own side, so both
  // use the same side value.
  const int side = other->m_nState == kMoving ? ComputeResolveSide(other) : other->m_nResolveSide;
  bool ok;
  if (m_bAllowPriorityWhileResolving && other->m_nPriority > m_nPriority) {
    // The unit of higher priority goes first: this one only sets up its detour and waits.
    ok = BuildResolvePath(other, 0.0f, side);
    // The wait gate stops this unit's steps for 0.3 units of Now.
    m_fWaitUntil = Now() + 0.3f;
  } else {
    ok = BuildResolvePath(other, step, side);
  }
  EnterResolve(ok);
}

void CUnit::EnterResolve(bool ok) {
  // The state becomes Resolve even when no free arc was found; m_bInCollision records that
  // failure.
  m_nState = kResolve;
  if (m_bInCollision && ok) m_bCollisionEnded = true;
  m_bInCollision = !ok;
}

bool CUnit::EvadeUnit(CUnit* other) {
  if (!other || other == this) return false;
  return EvadePoint(other->m_vPosition, ComputeResolveSide(other));
}

bool CUnit::EvadePoint(const D3DXVECTOR3& obstacle, int side) {
  // Any side other than 2 becomes 1, and the arc starts at distance 0.
  m_nResolveSide = side == 2 ? 2 : 1;
  const bool ok = BuildResolvePathAround(obstacle, 0.0f, m_nResolveSide);
  EnterResolve(ok);
  return ok;
}

CUnit* CUnit::GetResolveUnit() const {
  // Null unless the unit is resolving with at least one colliding unit.
  return m_nState == kResolve && !m_CollidingUnits.empty() ? m_CollidingUnits.front() : nullptr;
}

int CUnit::ComputeResolveSide(CUnit* other) {
  const D3DXVECTOR3 right(m_vDirection.y, -m_vDirection.x, 0.0f);
  // The right-hand vector is the heading turned a quarter turn to (y, -x); another unit more than
  // π/2 from it gives side 2. Example: heading (1,0) gives right (0,-1); an other at (0,1)
  // relative is at angle π, so side 2. This also overwrites the unit's own m_nResolveSide.
  m_nResolveSide = AngleBetween(right, other->m_vPosition - m_vPosition) > 1.5707964f ? 2 : 1;
  return m_nResolveSide;
}

bool CUnit::BuildResolvePath(CUnit* other, float step, int side) {
  return BuildResolvePathAround(other->m_vPosition, step, side);
}

bool CUnit::BuildResolvePathAround(const D3DXVECTOR3& centre, float step, int side) {
  m_fPathPosition = 0.0f;
  const float t = AngleBetween(m_vDirection, centre - m_vPosition);
  // The arc angle is max(π − 2t, 0.5) scaled by a random factor of at least 0.8. An obstacle
  // straight ahead (t of 0) gives a base of π; one at t of π/2 or more gives a base of 0.5.
  const float arc = (0.8f + static_cast<float>(rand()) * 1.2207405e-5f) * std::max(kPi - 2.0f * t, 0.5f);
  m_Path.BuildArc(m_vPosition, centre, side, arc);
  const StepStart start = {m_fPathPosition, m_vPosition, m_vDirection};
  // Starting at distance step uses this frame's movement on the arc at once; a step of 0 keeps the
  // unit in place.
  m_fPathPosition = step;
  // Half the arc length over speed: radius 2, arc π and speed 2 give about 1.57.
  m_fResolveTimeLeft = m_Path.m_fArcRadius * arc / m_fSpeed * 0.5f;
  D3DXVECTOR3 point = m_vPosition;
  if (m_Path.GetPosition(m_fPathPosition, &point)) {
    m_vPosition = point;
    m_vDirection = m_Path.GetDirection();
    bool free = true;
    if (m_pManager) {
      // The first point of the arc must clear every unit by the full radii, not the scaled ones; a
      // NaN distance counts as blocked.
      for (const CUnit* unit : m_pManager->UnitsNear(point.x, point.y, m_fRadius + m_pManager->GetLargestRadius())) {
        if (!unit || unit == this) continue;
        if (!(PlanarDistance(point, unit->m_vPosition) >= m_fRadius + unit->m_fRadius)) {
          free = false;
          break;
        }
      }
    }
    if (free) return true;
  }
  // On failure, position, direction and distance are restored, but m_Path keeps the arc.
  m_vPosition = start.position;
  m_vDirection = start.direction;
  m_fPathPosition = start.pathPosition;
  return false;
}

CUnit* CUnit::FindHeadOnUnit() {
  if (!m_bAllowAvoidingCollisions || !m_pManager) return nullptr;
  CUnit* nearest = nullptr;
  float nearestDistance = 0.0f;
  // Scans up to 10 radii and keeps the nearest head-on unit; both units must allow avoiding.
  const float reach = 10.0f * std::max(m_fRadius, 0.0f);
  for (CUnit* unit : m_pManager->UnitsNear(m_vPosition.x, m_vPosition.y, reach)) {
    if (!unit || unit == this || !unit->m_bAllowAvoidingCollisions || !IsHeadOn(unit)) continue;
    const D3DXVECTOR3 offset = unit->m_vPosition - m_vPosition;
    const float distance = D3DXVec3Length(&offset);
    if (!nearest || distance < nearestDistance) {
      nearest = unit;
      nearestDistance = distance;
    }
  }
  return nearest;
}

bool CUnit::IsHeadOn(const CUnit* other) const {
  // Headings must be opposite within 0.34906587 radians (20 degrees). The other must also lie
  // within 0.17453294 radians (10 degrees) of this heading and within 10 radii.
  if (!(std::fabs(AngleBetween(m_vDirection, other->m_vDirection) - kPi) <= 0.34906587f)) return false;
  D3DXVECTOR3 toOther = other->m_vPosition - m_vPosition;
  const float distance = D3DXVec3Length(&toOther);
  D3DXVec3Normalize(&toOther, &toOther);
  return AngleBetween(m_vDirection, toOther) <= 0.17453294f && distance <= 10.0f * m_fRadius;
}

// ---- script methods ----

namespace {
// Takes x, y, z; logs the method's text and takes nothing more when one is not a number.
bool TakeDestination(CUnit* unit, lua_State* L, const char* message, D3DXVECTOR3& point) {
  // PopPoint returns 0 on success.
  if (PopPoint(L, point) == 0) return true;
  unit->LogBadArgument(message);
  return false;
}
}  // namespace

int CUnit::LuaBuildPath(lua_State* L) {
  const int expected = lua_gettop(L) - 3;
  D3DXVECTOR3 point;
  if (!TakeDestination(this, L, "Units Error: bad parameters at function Unit::BuildPath\n", point)) return 0;
  // The stack is checked before the result is pushed, so the expected count is three below the
  // entry count.
  LuaStackCheck(L, "CUnit::BuildPath", expected);
  lua_pushboolean(L, BuildPath(point));
  return 1;
}

int CUnit::LuaFollowPath(lua_State* L) {
  const int expected = lua_gettop(L) - 3;
  D3DXVECTOR3 point;
  if (!TakeDestination(this, L, "Units Error: bad parameters at function Unit::FollowPath (GoToPath)\n", point))
    return 0;
  LuaStackCheck(L, "CUnit::FollowPath", expected);
  FollowPath(point);
  return 0;
}

int CUnit::LuaMoveTo(lua_State* L) {
  const int expected = lua_gettop(L) - 3;
  D3DXVECTOR3 point;
  if (!TakeDestination(this, L, "Units Error: bad parameters at function Unit::MoveTo (GoTo)\n", point)) return 0;
  LuaStackCheck(L, "CUnit::MoveTo", expected);
  MoveTo(point);
  return 0;
}

int CUnit::LuaFollowRoundPath(lua_State* L) {
  const int top = lua_gettop(L);
  // The end object is on top of the stack with the centre just below; on a type error nothing is
  // popped.
  if (top < 1 || !lua_isuserdata(L, top)) {
    LogMessage("Error at function CUnit::FollowRoundPath bad parameter(2). Expected lua_Object. \n");
    return 0;
  }
  if (top < 2 || !lua_isuserdata(L, top - 1)) {
    LogMessage("Error at function CUnit::FollowRoundPath bad parameter(1). Expected lua_Object. \n");
    return 0;
  }
  lua_Object* end = LuaClassBinder<lua_Object>::Check(L, top);
  lua_Object* centre = LuaClassBinder<lua_Object>::Check(L, top - 1);
  // Both are popped before the null checks, so the stack is balanced even when an object is
  // missing.
  lua_pop(L, 2);
  LuaStackCheck(L, "CUnit::FollowRoundPath", top - 2);
  if (!end || !end->GetObject() || !centre || !centre->GetObject()) return 0;
  const float* c = centre->GetObject()->GetWorldPosition();
  const float* e = end->GetObject()->GetWorldPosition();
  FollowRoundPath(D3DXVECTOR3(c[0], c[1], c[2]), D3DXVECTOR3(e[0], e[1], e[2]));
  return 0;
}

int CUnit::FollowRoundPathPos(lua_State* L) {
  float values[6];
  // Pops from the top down, so values[i] holds parameter i+1. A failure leaves the numbers already
  // popped off the stack.
  for (int i = 5; i >= 0; --i) {
    if (!PopNumber(L, values[i])) {
      LogBadArgument(("Units Error: bad parameter(" + std::to_string(i + 1) +
                      ") at function Unit::FollowRoundPathPos expected number\n").c_str());
      return 0;
    }
  }
  FollowRoundPath(D3DXVECTOR3(values[0], values[1], values[2]), D3DXVECTOR3(values[3], values[4], values[5]));
  return 0;
}

int CUnit::LuaMove(lua_State*) {
  Move();
  return 0;
}

int CUnit::OnPosition(lua_State* L) {
  lua_pushboolean(L, m_bArrived);
  return 1;
}

int CUnit::GetPathLength(lua_State* L) {
  // One value is pushed, so one more than on entry is expected.
  const int expected = lua_gettop(L) + 1;
  lua_pushnumber(L, GetPathLength());
  LuaStackCheck(L, "CUnit::GetPathLength", expected);
  return 1;
}

int CUnit::GetPositionOnPath(lua_State* L) {
  const int expected = lua_gettop(L) + 1;
  lua_pushnumber(L, m_fPathPosition);
  LuaStackCheck(L, "CUnit::GetPositionOnPath", expected);
  return 1;
}

int CUnit::LuaSetPositionOnPath(lua_State* L) {
  // One number popped and one boolean pushed leave the stack at its entry size.
  const int expected = lua_gettop(L) - 1 + 1;
  float distance;
  if (!PopNumber(L, distance)) {
    LogBadArgument("Error at function CUnit::SetPositionOnPath bad parameter 1, expected number.\n");
    return 0;
  }
  lua_pushboolean(L, SetPositionOnPath(distance));
  LuaStackCheck(L, "CUnit::SetPositionOnPath", expected);
  return 1;
}

int CUnit::SetCustomPath(lua_State* L) {
  const int expected = lua_gettop(L) - 1;
  std::string name;
  if (!PopString(L, name)) {
    LogBadArgument("Error at function CUnit::SetCustomPath bad parameter 1, expected string.\n");
    return 0;
  }
  SetCustomPath(name);
  LuaStackCheck(L, "CUnit::SetCustomPath", expected);
  return 0;
}

bool CUnit::SetCustomPath(const std::string& name) {
  CPath* path = m_pManager ? m_pManager->GetCustomPath(name) : nullptr;
  if (!path) {
    LogMessage("Failed to set custom path '%s' (doesn't exist)\n", name.c_str());
    return false;
  }
  // m_Path becomes a copy of the named path; the distance along it is kept and arrival is cleared.
  m_Path = *path;
  m_bArrived = false;
  return true;
}

int CUnit::SetPathLoop(lua_State* L) {
  // Writes straight into the held path's field.
  return SetFlag(L, m_Path.m_bLoop, "Error at function CUnit::SetPathLoop bad parameter 1 expected boolean.\n",
                 "CUnit::SetPathLoop");
}

int CUnit::SetUseSmoothPath(lua_State* L) {
  return SetFlag(L, m_Path.m_bUseSmoothPath, "Error at function CUnit::SetUseSmoothPath bad parameter 1, expected boolean.\n",
                 "CUnit::SetUseSmoothPath");
}

int CUnit::LuaBuildIntermediatePath(lua_State* L) {
  const int expected = lua_gettop(L) - 2 + 1;
  float blend;
  std::string name;
  // Parameters come off in reverse, blend first. The script gets join, or nil on failure.
  if (!PopNumber(L, blend)) {
    LogBadArgument("Error at function CUnit::BuildIntermediatePath bad parameter 2, expected number.\n");
    return 0;
  }
  if (!PopString(L, name)) {
    LogBadArgument("Error at function CUnit::BuildIntermediatePath bad parameter 1, expected string.\n");
    return 0;
  }
  float join = 0.0f;
  if (BuildIntermediatePath(name, blend, join))
    lua_pushnumber(L, join);
  else
    lua_pushnil(L);
  LuaStackCheck(L, "CUnit::BuildIntermediatePath", expected);
  return 1;
}
