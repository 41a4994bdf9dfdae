// The units themselves: heading and turning, the speed profile, the motion parameters, pushing aside
// and slowing down, the neighbour grid against full scans, placement, queries and links, the
// animation set, and the script interface's table and its refusals of bad arguments.
#include "units_test_util.h"
#include "support/log_mark.h"

#include "engine/core/Timer.h"
#include "engine/scene/PerlinNoise.h"
#include "engine/scripting/Unit.h"
#include "engine/scripting/UnitManager.h"

#include <crtrand.h>
#include <gtest/gtest.h>

#include "engine/debug/DebugInfo.h"
#include "engine/scene/Camera.h"
#include "engine/core/Geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <sstream>

using namespace scripttest;
using testlog::CountOf;
using testlog::LogMark;

namespace {

using geometry_constants::kPi;

// The log text without the "hh:mm:ss:mmmm - " stamp that opens each line.
std::string Plain(const std::string& text) {
  // Walks the text one line at a time. A line counts as stamped when it is at least 16 characters
  // long, with ':' at offsets 2 and 5 and " - " at 13; its first 16 characters are then dropped.
  // "12:34:56:7890 - text\n" becomes "text\n". Other lines, and a last line without a newline,
  // pass through whole, so the result can be compared with exact messages.
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    // The end includes the newline, so kept lines keep it and the next line starts after it.
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(at, end - at);
    // The length test comes first, so the fixed offsets and the compare stay inside the line.
    const bool stamped = line.size() >= 16 && line[2] == ':' && line[5] == ':' && line.compare(13, 3, " - ") == 0;
    out += stamped ? line.substr(16) : line;
    at = end;
  }
  return out;
}

// Everything a script method could change on a unit, as text, bit for bit.
std::string Snapshot(const CUnit& u) {
  // Builds one string from every field a script method could change. Floats go in by their bit
  // patterns, so even -0 against 0 or a different NaN shows; flags go in as digits, names and
  // container sizes as text. Two equal snapshots mean none of these fields moved.
  std::ostringstream s;
  // memcpy reads the float's four bytes as an integer without breaking the aliasing rules.
  auto bits = [&s](float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    s << b << ' ';
  };
  for (float f : {u.m_vPosition.x, u.m_vPosition.y, u.m_vPosition.z, u.m_vDirection.x, u.m_vDirection.y,
                  u.m_vDirection.z, u.m_fSpeed, u.m_fAngle, u.m_fRotationSpeed, u.m_fZPosChangeSpeed, u.m_fRadius,
                  u.m_fDestSpeed, u.m_fMaxSpeed, u.m_fMinSpeed, u.m_fAccelerationDist, u.m_fDecelerationDist,
                  u.m_fMaxRotSpeed, u.m_fMinRotSpeed, u.m_fRotAccelerationDist, u.m_fRotDecelerationDist,
                  u.m_fBoundingBoxScale, u.m_fFOV, u.m_fScale, u.m_vUserAngles.x, u.m_vUserAngles.y,
                  u.m_vUserAngles.z, u.m_vTurnStartDirection.x})
    bits(f);
  // The flags are streamed back to back as 0 and 1 with no separators; with a fixed number of
  // flags the strings still compare exactly.
  s << u.m_bUseSmoothRotation << u.m_bGetPositionFromSurface << u.m_bAllowPriorityWhileResolving
    << u.m_bOutputDebugInfo << u.m_bAllowAvoidingCollisions << u.m_bUseAcceleration << u.m_nAccelerationType
    << u.m_bUseRotAcceleration << u.m_bPushLowerPriorityFromPath << u.m_bUseFrustumCulling
    << u.m_bEnableCollisionExternalAnimation << u.m_bUseAnimationSet << u.m_bAnimationSetLoop << ' '
    << u.m_CollisionAnimation.name << ' ' << u.m_LastAnimation.name << ' ' << u.m_AnimationSet.size() << ' '
    << u.m_SetAnimationSpeeds.size() << ' ' << u.m_Variables.size() << ' ' << u.m_DebugStrings.size() << ' '
    << u.m_SpeedDependentAnimations.size() << ' ' << u.m_Coroutines.size();
  return s.str();
}


// ---- heading and turning ----

TEST_F(UnitsTest, AnglesOfDirectionsAndTheSpeedProfile) {
  // AngleOfDirection counts from -y towards +x: (0, -1) is 0, (1, 0) is pi/2, (0, 1) is pi and
  // (-1, 0) is 3 pi/2. In the (1, 1, 5) row the z part changes nothing: the answer is 3 pi/4, as
  // for (1, 1, 0).
  const struct {
    D3DXVECTOR3 direction;
    float angle;
  } angles[] = {{{1, 0, 0}, kPi / 2}, {{0, 1, 0}, kPi}, {{-1, 0, 0}, 3 * kPi / 2}, {{0, -1, 0}, 0.0f},
                {{0, 0, 1}, 1.5707964f}, {{1, 1, 5}, 3 * kPi / 4}};
  for (const auto& c : angles) EXPECT_NEAR(CUnit::AngleOfDirection(c.direction), c.angle, 1e-6f) << c.direction.x;

  // Default move profile {10, 1, 10, 10}; on a path of 10 the zones become 5 and 5 and the rise still
  // divides by the whole 10.
  const SpeedProfile move{10.0f, 1.0f, 10.0f, 10.0f};
  const struct {
    float travelled, total, speed;
  } speeds[] = {{0, 30, 1.0f}, {5, 30, 5.5f}, {10, 30, 10.0f}, {20, 30, 10.0f}, {30, 30, 1.0f},
                {4.999f, 10, 5.4991f}, {5, 10, 10.0f}, {5.001f, 10, 5.4991f}};
  for (const auto& c : speeds)
    EXPECT_NEAR(EvaluateSpeedProfile(move, c.travelled, c.total), c.speed, 1e-3f) << c.travelled << " of " << c.total;
  // The rotation defaults over a half turn: pi/20 at its start, pi/2 from pi/4 on, pi/20 at its end.
  const SpeedProfile turn{kPi / 2, 0.15707964f, kPi / 4, kPi / 4};
  // The same rule over a half turn of pi, with zones of pi/4 each: the lowest value at both ends,
  // and the top pi/2 reached at pi/4 and still held at the midpoint pi/2.
  EXPECT_NEAR(EvaluateSpeedProfile(turn, 0.0f, kPi), 0.15707964f, 1e-6f);
  EXPECT_NEAR(EvaluateSpeedProfile(turn, kPi / 4, kPi), kPi / 2, 1e-6f);
  EXPECT_NEAR(EvaluateSpeedProfile(turn, kPi / 2, kPi), kPi / 2, 1e-6f);
  EXPECT_NEAR(EvaluateSpeedProfile(turn, kPi, kPi), 0.15707964f, 1e-6f);
}

TEST_F(UnitsTest, TurningStepsTheShortWayAndSnaps) {
  ASSERT_TRUE(StartUnits());
  CUnit* u = Add("Dummy_Man", "Man", "U");
  ASSERT_NE(u, nullptr);
  u->ForceSetPosition(D3DXVECTOR3(0, 0, 0));
  // At angle pi/2 the root's first rotation row reads cos = 0 in _11 and sin = 1 in _12. An x of
  // FLT_MAX on the turn's start direction marks that no smooth turn is under way.
  u->TurnToPositionAtOnce(D3DXVECTOR3(1, 0, 0));  // angle pi/2
  EXPECT_FLOAT_EQ(u->m_fAngle, kPi / 2);
  const D3DXMATRIX& m = u->m_pRootDummy->GetLocalMatrix();
  EXPECT_NEAR(m._11, 0.0f, 1e-6f);
  EXPECT_NEAR(m._12, 1.0f, 1e-6f);
  EXPECT_EQ(u->m_vTurnStartDirection.x, FLT_MAX);
  // The next transform update finds the angle on the direction already.
  u->UpdateTransform(0.0f);
  EXPECT_FLOAT_EQ(u->m_fAngle, kPi / 2);

  // A quarter turn at pi/2 per second and 1/30 s a frame: 30 steps of pi/60 reach the target; in
  // single precision the 30th lands 7e-7 short, and the next call snaps onto it and completes.
  GetGlobalTimer()->Update();
  int calls = 0;
  bool done = false;
  // The cap keeps the loop finite if the turn never reports that it is complete.
  while (!done && calls < 100) {
    done = u->TurnToPosition(D3DXVECTOR3(0, 1, 0));
    ++calls;
    // The first call of a smooth turn stores its start direction in place of FLT_MAX.
    if (calls == 1) {
      EXPECT_NE(u->m_vTurnStartDirection.x, FLT_MAX);
    }
    if (calls == 30) {
      EXPECT_NEAR(u->m_fAngle, kPi, 1e-6f);
    }
  }
  // The exact count pins the snap: a 30th call that already returned true would give 30, and a
  // stalled turn would run to the cap of 100.
  EXPECT_EQ(calls, 31);
  EXPECT_FLOAT_EQ(u->m_fAngle, kPi);
  // Finishing the turn resets the start direction to FLT_MAX.
  EXPECT_EQ(u->m_vTurnStartDirection.x, FLT_MAX);
  // Its own position: complete at once, nothing changes.
  const std::string before = Snapshot(*u);
  // Snapshots before and after show that a turn to the unit's own position, smooth or immediate,
  // touches none of the recorded fields.
  EXPECT_TRUE(u->TurnToPosition(u->m_vPosition));
  u->TurnToPositionAtOnce(u->m_vPosition);
  EXPECT_EQ(Snapshot(*u), before);

  // From 350 to 10 degrees the angle goes up through 360.
  u->m_fAngle = 350.0f * kPi / 180.0f;
  // From 350 degrees the short way to 10 is 20 degrees upwards, past 360. A step downwards would
  // land below 350, so only a step upwards passes.
  const float stepped = u->StepAngle(10.0f * kPi / 180.0f);
  EXPECT_GT(stepped, 350.0f * kPi / 180.0f);
  // Without smooth rotation the first call completes.
  u->m_bUseSmoothRotation = false;
  // With smooth rotation off the first call returns true and sets the target's angle directly: 3
  // pi/2 for -x.
  EXPECT_TRUE(u->TurnToPosition(D3DXVECTOR3(-1, 0, 0)));
  EXPECT_FLOAT_EQ(u->m_fAngle, 3 * kPi / 2);
}

// Turns from +x (angle pi/2) to almost -x; the 0.001 in y puts the target just short of 3 pi/2, so
// the short way is upwards through pi. Each recorded step is one call's change of angle divided by
// 1/30 s, which is the angular speed the profile gave that call.
TEST_F(UnitsTest, AcceleratedTurnFollowsTheRotationProfile) {
  ASSERT_TRUE(StartUnits());
  CUnit* u = Add("Dummy_Man", "Man", "U");
  u->ForceSetPosition(D3DXVECTOR3(0, 0, 0));
  u->TurnToPositionAtOnce(D3DXVECTOR3(1, 0, 0));
  u->m_bUseRotAcceleration = true;
  GetGlobalTimer()->Update();
  const float dt = 1.0f / 30.0f;
  std::vector<float> steps;
  float last = u->m_fAngle;
  // The call that completes the turn returns true and ends the loop before its step is recorded;
  // 400 calls bound a turn that never ends.
  for (int i = 0; i < 400 && !u->TurnToPosition(D3DXVECTOR3(-1, 0.001f, 0)); ++i) {
    steps.push_back(std::fabs(u->m_fAngle - last) / dt);
    last = u->m_fAngle;
  }
  // Enough steps for the rise, the top and the fall to show.
  ASSERT_GT(steps.size(), 10u);
  EXPECT_NEAR(steps.front(), 0.15707964f, 1e-3f);  // starts at the minimum
  EXPECT_NEAR(*std::max_element(steps.begin(), steps.end()), kPi / 2, 1e-3f);
  EXPECT_LT(steps.back(), 0.5f);  // slowed towards its end
}

TEST_F(UnitsTest, HeightSmoothingAndTheTransform) {
  ASSERT_TRUE(StartUnits());
  CUnit* u = Add("Dummy_Man", "Man", "U");
  GetGlobalTimer()->Update();
  u->ForceSetPosition(D3DXVECTOR3(2, 3, 0));
  u->m_fZPosChangeSpeed = 0.5f;
  u->m_vPosition.z = 1.0f;  // the ground one higher under the unit
  // One update of 1/30 s at a change speed of 0.5 a second moves the height by 0.5 / 30 = 1/60
  // from the 0 the unit was placed at, not all the way to 1.
  u->UpdateTransform(0.0f);
  EXPECT_NEAR(u->m_vPosition.z, 1.0f / 60.0f, 1e-6f);
  // Scale, user angles and heading in the order scale x yaw-pitch-roll x heading x translation.
  EXPECT_EQ(Run("U:SetUserAngles(0, 0, 90) U:SetScale(2)"), "");
  const D3DXMATRIX& m = u->m_pRootDummy->GetLocalMatrix();
  D3DXMATRIX s, r, z, t, expected;
  D3DXMatrixScaling(&s, 2, 2, 2);
  D3DXMatrixRotationYawPitchRoll(&r, 0, 0, kPi / 2);
  D3DXMatrixRotationZ(&z, u->m_fAngle);
  D3DXMatrixTranslation(&t, u->m_vPosition.x, u->m_vPosition.y, u->m_vPosition.z);
  // D3DX multiplies row vectors, so the leftmost factor acts first: the scaling by 2, then the
  // user roll of 90 degrees, then the heading about z, then the move to the position. All 16
  // entries are compared.
  expected = s * r * z * t;
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], expected[i], 1e-5f) << i;
}

// ---- the walk surface ----

TEST_F(UnitsTest, AUnitStandsOnASlopedSurface) {
  ASSERT_TRUE(StartUnits());
  CUnit* u = Add("Dummy_Man", "Man", "U");
  // Ground builds a walk surface from a height function; here the height is 0.1 x.
  WalkSurface& slope = Ground([](float x, float) { return 0.1f * x; });
  u->SetWalkSurface(&slope);
  EXPECT_FLOAT_EQ(u->m_fZPosChangeSpeed, 1.0f);  // the mean cell side
  u->m_fZPosChangeSpeed = 100.0f;
  // SetPosition takes the height from the surface, not the 9 it is given: at x = 6.5 the slope
  // gives 0.65.
  ASSERT_TRUE(u->SetPosition(D3DXVECTOR3(6.5f, 3.25f, 9.0f)));
  EXPECT_NEAR(u->m_vPosition.z, 0.65f, 1e-4f);
  {
    LogMark mark;
    EXPECT_FALSE(u->SetPosition(D3DXVECTOR3(30.0f, 3.0f, 0.0f)));  // beyond the ground
    EXPECT_NE(mark.Since().find("Position must be on surface"), std::string::npos);
  }
  // The refused call leaves the unit where it stood.
  EXPECT_EQ(u->m_vPosition.x, 6.5f);
  // (2.5, 7) lies on the ground, (-4, 7) does not.
  EXPECT_EQ(Eval("U:IsValidSurfacePosition(2.5, 7, 0)"), "true");
  EXPECT_EQ(Eval("U:IsValidSurfacePosition(-4, 7, 0)"), "false");

  // Seeds the draws so the chosen nodes repeat from run to run.
  srand(1);
  D3DXVECTOR3 node;
  ASSERT_TRUE(u->RandomSurfaceNode(node));
  // Each node drawn sits on the slope, its z equal to 0.1 x.
  EXPECT_NEAR(node.z, 0.1f * node.x, 1e-4f);
  ASSERT_TRUE(u->RandomSurfaceNodeInRing(D3DXVECTOR3(5, 5, 0.5f), 2.0f, 3.0f, node));
  EXPECT_NEAR(node.z, 0.1f * node.x, 1e-4f);
  // A ring of 100 to 200 around (5, 5) holds no node, so the draw fails.
  EXPECT_FALSE(u->RandomSurfaceNodeInRing(D3DXVECTOR3(5, 5, 0.5f), 100.0f, 200.0f, node));
  // "Hilltop" holds the nodes within 1.1 of (9, 9), so a node drawn from it has x and y of at
  // least 8.
  slope.m_Net.AddNodesToCollection("Hilltop", D3DXVECTOR3(9, 9, 0.9f), 1.1f);
  Manager()->SetWalkSurface(&slope);
  node = Manager()->GetRandomCollectionPosition("Hilltop");
  EXPECT_GE(node.x, 8.0f);
  EXPECT_GE(node.y, 8.0f);
  // An unknown collection gives the zero vector.
  EXPECT_EQ(Manager()->GetRandomCollectionPosition("Valley"), D3DXVECTOR3(0, 0, 0));
}

// ---- following paths ----

// One call a frame: the first call with a new destination builds the path without moving, the next
// ones advance by dt x speed, the last puts the unit exactly on the destination.
TEST_F(UnitsTest, AUnitFollowingAPathArrives) {
  ASSERT_TRUE(StartUnits());
  CUnit* u = Add("Dummy_Man", "Man", "U");
  u->SetWalkSurface(&Ground(walkfixture::Flat));
  u->ForceSetPosition(D3DXVECTOR3(1, 1, 0));
  // A unit that holds no destination counts as on position.
  EXPECT_EQ(Eval("U:OnPosition()"), "true");
  GetGlobalTimer()->Update();
  // The first call with a new destination builds the path and returns without moving.
  EXPECT_EQ(Run("U:FollowPath(8, 7, 0)"), "");
  EXPECT_EQ(u->m_vPosition, D3DXVECTOR3(1, 1, 0));
  EXPECT_EQ(Eval("U:OnPosition()"), "false");
  GetGlobalTimer()->Update();
  EXPECT_EQ(Run("U:FollowPath(8, 7, 0)"), "");
  // One frame at the default speed of 10 moves the unit 10 × 1/30 along the path.
  EXPECT_NEAR(u->m_fPathPosition, 10.0f / 30.0f, 1e-5f);
  EXPECT_GT(u->m_vPosition.x + u->m_vPosition.y, 2.0f);
  int frames = 2;
  // Frames are counted from 2, for the two calls made above; 200 bounds the walk.
  for (; frames < 200 && Eval("U:OnPosition()") == "false"; ++frames) {
    GetGlobalTimer()->Update();
    EXPECT_EQ(Run("U:FollowPath(8, 7, 0)"), "");
  }
  // The last call puts the unit exactly on the destination and resets the path position.
  EXPECT_EQ(u->m_vPosition, D3DXVECTOR3(8, 7, 0));
  EXPECT_EQ(u->m_fPathPosition, 0.0f);
  // The path is at least the straight line long, and the walk took about its length at 10 per second.
  const float straight = std::sqrt(49.0f + 36.0f);
  // sqrt(85) ≈ 9.22 at 10 a second, with 30 frames a second, is about 27.7 frames, hence at least
  // int(27.66) = 27. The upper bound int(35.96) + 2 = 37 allows for a route 30 percent longer than
  // the straight line.
  EXPECT_GE(frames, int(straight * 3.0f));
  EXPECT_LE(frames, int(straight * 3.0f * 1.3f) + 2);

  // No route to a point beyond the ground: arrived at once, the destination forgotten.
  GetGlobalTimer()->Update();
  // (40, 7) lies beyond the ground, so no route can reach it.
  EXPECT_EQ(Run("U:FollowPath(40, 7, 0)"), "");
  EXPECT_EQ(Eval("U:OnPosition()"), "true");
  // An x of FLT_MAX: the unreachable destination is not kept.
  EXPECT_EQ(u->m_vDestination.x, FLT_MAX);
  EXPECT_EQ(u->m_vPosition, D3DXVECTOR3(8, 7, 0));
}

TEST_F(UnitsTest, AMovedDestinationRebuildsThePath) {
  ASSERT_TRUE(StartUnits());
  CUnit* u = Add("Dummy_Man", "Man", "U");
  u->SetWalkSurface(&Ground(walkfixture::Flat));
  u->ForceSetPosition(D3DXVECTOR3(1, 1, 0));
  // Ten calls: the first builds and nine walk 1/3 each, so the unit is about 3 along, above the
  // 2.5 asserted.
  for (int i = 0; i < 10; ++i) {
    GetGlobalTimer()->Update();
    u->FollowPath(D3DXVECTOR3(9, 1, 0));
  }
  ASSERT_GT(u->m_fPathPosition, 2.5f);
  // Another z, or x and y within the tolerance, keep the path and go on along it.
  const float before = u->m_fPathPosition;
  GetGlobalTimer()->Update();
  // A destination that differs in z by 5 counts as the same point. The path is kept, the unit goes
  // on by 1/3, and the stored destination stays (9, 1, 0).
  u->FollowPath(D3DXVECTOR3(9.0000001f, 1, 5));
  EXPECT_NEAR(u->m_fPathPosition, before + 1.0f / 3.0f, 1e-5f);
  EXPECT_EQ(u->m_vDestination, D3DXVECTOR3(9, 1, 0));
  // A new point: built from where the unit stands, without moving in that call.
  const D3DXVECTOR3 at = u->m_vPosition;
  GetGlobalTimer()->Update();
  u->FollowPath(D3DXVECTOR3(4, 8, 0));
  EXPECT_EQ(u->m_vPosition, at);
  EXPECT_EQ(u->m_fPathPosition, 0.0f);
  EXPECT_FALSE(u->m_bArrived);
  // The destination node is the surface node at (4, 8).
  EXPECT_EQ(u->m_pDestinationNode, u->m_pWalkSurface->GetNodeAt(4, 8));
  // Up to 200 calls walk the new route to its end.
  for (int i = 0; i < 200 && !u->m_bArrived; ++i) {
    GetGlobalTimer()->Update();
    u->FollowPath(D3DXVECTOR3(4, 8, 0));
  }
  EXPECT_EQ(u->m_vPosition, D3DXVECTOR3(4, 8, 0));
  // MoveTo rebuilds on any difference and goes straight.
  GetGlobalTimer()->Update();
  // MoveTo builds a straight line rather than a route over the surface nodes.
  u->MoveTo(D3DXVECTOR3(4, 2, 0));
  EXPECT_EQ(u->m_Path.GetKind(), CPath::kLine);
  for (int i = 0; i < 100 && !u->m_bArrived; ++i) {
    GetGlobalTimer()->Update();
    u->MoveTo(D3DXVECTOR3(4, 2, 0));
  }
  EXPECT_EQ(u->m_vPosition, D3DXVECTOR3(4, 2, 0));
}

// Turning to the start of the path builds it; following to the same point then walks at once.
TEST_F(UnitsTest, TurningToThePathThenFollowingIt) {
  ASSERT_TRUE(StartUnits());
  CUnit* u = Add("Dummy_Man", "Man", "U");
  u->SetWalkSurface(&Ground(walkfixture::Flat));
  u->ForceSetPosition(D3DXVECTOR3(1, 1, 0));
  // Facing +x, angle pi/2; the route to (1, 8) leaves along +y, angle pi.
  u->m_vDirection = D3DXVECTOR3(1, 0, 0);
  u->UpdateTransform(0.0f);
  int calls = 1;
  // Each call builds the route if needed and turns one step towards its start. The loop counts
  // calls until the answer is true and renews the timer between calls.
  for (; calls < 100 && Eval("U:TurnToPathDirection(1, 8, 0)") == "false"; ++calls) GetGlobalTimer()->Update();
  EXPECT_GT(calls, 2);  // a quarter turn takes several steps
  EXPECT_NEAR(u->m_fAngle, kPi, 1e-5f);
  // Turning does not move the unit.
  EXPECT_EQ(u->m_vPosition, D3DXVECTOR3(1, 1, 0));
  GetGlobalTimer()->Update();
  // The route built while turning is reused, so this first FollowPath already moves 1/3 along +y.
  u->FollowPath(D3DXVECTOR3(1, 8, 0));
  EXPECT_NEAR(u->m_vPosition.y, 1.0f + 1.0f / 3.0f, 1e-4f);
  // Without a route there is nothing to turn to.
  EXPECT_EQ(Eval("U:TurnToPathDirection(40, 8, 0)"), "true");
}

// A stored custom path copied into the unit, walked from any distance along it, and blended onto.
TEST_F(UnitsTest, CustomPathsOnAUnit) {
  ASSERT_TRUE(StartUnits());
  CUnit* u = Add("Dummy_Man", "Man", "U");
  WalkSurface& flat = Ground(walkfixture::Flat);
  u->SetWalkSurface(&flat);
  Manager()->SetWalkSurface(&flat);
  // Three corners: 6 along x and then 4 along y, a length of 10.
  for (const D3DXVECTOR3& p : {D3DXVECTOR3(1, 1, 0), D3DXVECTOR3(7, 1, 0), D3DXVECTOR3(7, 5, 0)})
    Manager()->AddCustomPathPoint(p);
  ASSERT_TRUE(Manager()->BuildCustomPathPolyline("Corner", false));
  const CPath* corner = Manager()->GetCustomPath("Corner");
  ASSERT_NE(corner, nullptr);
  {
    LogMark mark;
    EXPECT_EQ(Run("U:SetCustomPath('Nowhere')"), "");
    // Plain strips the time stamps, so the whole message can be compared.
    EXPECT_EQ(Plain(mark.Since()), "Failed to set custom path 'Nowhere' (doesn't exist)\n");
  }
  EXPECT_EQ(Run("U:SetCustomPath('Corner')"), "");
  // A freshly set custom path leaves the unit off position.
  EXPECT_EQ(Eval("U:OnPosition()"), "false");
  EXPECT_EQ(Eval("U:GetPathLength()"), "10");
  // 10 is the end of the path, so the unit is on position at the last corner.
  EXPECT_EQ(Eval("U:SetPositionOnPath(10)"), "true");
  EXPECT_EQ(Eval("U:OnPosition()"), "true");
  EXPECT_EQ(u->m_vPosition, D3DXVECTOR3(7, 5, 0));
  // 8 lies 2 along the second leg, so y = 1 + 2 = 3 at x = 7.
  EXPECT_EQ(Eval("U:SetPositionOnPath(8)"), "true");
  EXPECT_EQ(Eval("U:OnPosition()"), "false");
  EXPECT_EQ(Eval("U:GetPositionOnPath()"), "8");
  EXPECT_NEAR(u->m_vPosition.y, 3.0f, 1e-5f);
  {
    LogMark mark;
    // 12 is beyond the length of 10 and is refused with a warning naming the unit.
    EXPECT_EQ(Eval("U:SetPositionOnPath(12)"), "false");
    EXPECT_EQ(Plain(mark.Since()),
              "Warning unable to set new path position, failed to get position from path.\n\tUnit name: \"U\"\n");
  }
  // Move walks the held path and ignores collisions and waits.
  u->m_fWaitUntil = u->Now() + 100.0f;
  GetGlobalTimer()->Update();
  // The wait set 100 s ahead would hold a unit following a path, yet Move goes on by 1/3, from y =
  // 3 to about 3.33.
  EXPECT_EQ(Run("U:Move()"), "");
  EXPECT_NEAR(u->m_vPosition.y, 3.0f + 1.0f / 3.0f, 1e-4f);
  // The unit's copy is its own: the stored path is unchanged by the unit's next path.
  u->BuildPath(D3DXVECTOR3(2, 8, 0));
  // A new path on the unit replaces only its own copy.
  EXPECT_EQ(corner->GetKind(), CPath::kPolyline);
  // With no blend the unit's path goes straight to the nearest sample of the stored path.
  u->ForceSetPosition(D3DXVECTOR3(4, 3, 0));
  // The unit stands at (4, 3) on a line to (4, 2), half a unit along it, so its point on that line
  // is (4, 2.5).
  u->m_Path.BuildLine(D3DXVECTOR3(4, 3, 0), D3DXVECTOR3(4, 2, 0));
  u->m_fPathPosition = 0.5f;
  // With blend 0 the join is the stored path's nearest sample, (4, 1), which lies 3 along "Corner"
  // from (1, 1). The new line runs from (4, 2.5) to that sample, 1.5 long, and the unit is put at
  // its start.
  EXPECT_EQ(Run("join = U:BuildIntermediatePath('Corner', 0)"), "");
  EXPECT_NEAR(Number("join"), 3.0, 1e-5);  // the sample at (4, 1)
  EXPECT_EQ(u->m_Path.GetKind(), CPath::kLine);
  EXPECT_NEAR(u->m_Path.GetLength(), 1.5f, 1e-5f);
  EXPECT_NEAR(u->m_vPosition.y, 2.5f, 1e-5f);  // at the start of the blend
  // An unknown path name returns nil to the script.
  EXPECT_EQ(Eval("U:BuildIntermediatePath('Nowhere', 0)"), "nil");
}

// Two units walking into each other: without avoiding, the first to meet the other goes round it
// on a detour arc; with avoiding on both, they turn aside the same way. Either way both arrive.
TEST_F(UnitsTest, TwoUnitsHeadOnResolve) {
  ASSERT_TRUE(StartUnits());
  // Besides defining the coroutine, this creates a unit named U that plays no part in the walk.
  Add("Dummy_Man", "Man", "U");  // defines the idle coroutine
  WalkSurface& flat = Ground(walkfixture::Flat);
  for (bool avoiding : {false, true}) {
    // Each pair on its own line, far enough from the other pair's resting places.
    const float y = avoiding ? 8.0f : 4.0f;
    // CreateUnit gets the coroutine name "Idle", which the script run by Add defined.
    CUnit* a = Manager()->CreateUnit("Dummy_Man", "Man", avoiding ? "A1" : "A0", "Idle", L());
    CUnit* b = Manager()->CreateUnit("Dummy_Man", "Man", avoiding ? "B1" : "B0", "Idle", L());
    ASSERT_TRUE(a && b);
    const D3DXVECTOR3 ends[2] = {D3DXVECTOR3(1, y, 0), D3DXVECTOR3(9, y, 0)};
    // Both units get radius 0.5 and the row's avoiding switch; the manager is told of the new
    // radii after the loop.
    for (CUnit* u : {a, b}) {
      u->SetWalkSurface(&flat);
      u->m_fRadius = 0.5f;
      u->m_bAllowAvoidingCollisions = avoiding;
    }
    Manager()->RadiusChanged();
    a->ForceSetPosition(ends[0]);
    b->ForceSetPosition(ends[1]);
    // The first detour draws from rand(); seeding here makes that draw the 41 the expectation
    // uses.
    srand(1);
    bool resolved = false, avoided = false, sameSide = false;
    float arc = 0.0f;
    // As the scripts do: calls until the unit is on position.
    for (int i = 0; i < 600 && !(a->m_bArrived && b->m_bArrived && i > 0); ++i) {
      GetGlobalTimer()->Update();
      // i == 0 forces each unit's first call, which builds its path, whatever m_bArrived says
      // before any destination is held.
      if (i == 0 || !a->m_bArrived) a->FollowPath(ends[1]);
      if (i == 0 || !b->m_bArrived) b->FollowPath(ends[0]);
      // The arc angle is taken only on the first frame in which either unit is in state 2, before
      // resolved is set on the next line, so it belongs to the first detour.
      if (!resolved && (a->m_nState == 2 || b->m_nState == 2)) arc = (a->m_nState == 2 ? a : b)->m_Path.m_fArcAngle;
      resolved = resolved || a->m_nState == 2 || b->m_nState == 2;
      // State 3 on both units at once marks avoiding; the sides are compared on the last such
      // frame.
      if (a->m_nState == 3 && b->m_nState == 3) {
        avoided = true;
        sameSide = a->m_nResolveSide == b->m_nResolveSide;
      }
    }
    EXPECT_EQ(a->m_vPosition, ends[1]) << avoiding;
    EXPECT_EQ(b->m_vPosition, ends[0]) << avoiding;
    if (avoiding) {
      EXPECT_TRUE(avoided);
      EXPECT_TRUE(sameSide);
    } else {
      // 41 / 81919 ≈ 0.0005, so the expected arc is about 0.8005 pi, with 0.05 radians of slack.
      ASSERT_TRUE(resolved);
      // Straight into each other: the first detour's angle is (0.8 + rand() / 81919) x pi, rand() = 41.
      EXPECT_NEAR(arc, (0.8f + 41 * 1.2207405e-5f) * kPi, 0.05f);
    }
  }
}

// ---- motion parameters ----

TEST_F(UnitsTest, MotionParametersAsTheScriptsSetThem) {
  ASSERT_TRUE(StartUnits());
  CUnit* u = Add("Dummy_Man", "Man", "U");
  LogMark mark;
  // In order: acceleration distances of 0 and 0.05 are both stored as 0.1, while -3 for the
  // rotation's acceleration distance is kept. After acceleration is switched on and off the
  // current move speed reads the top speed of 8, while GetSpeed keeps 3. 'automatic' in lower case
  // is refused with a log line and 'Manual' gives type 2. A negative change speed is refused and 2
  // stays. After rotation acceleration is toggled, the rotation speed reads 2, the top rotation
  // speed set just before.
  EXPECT_EQ(Run("U:SetRotationSpeed(90) assert(math.abs(U:GetRotationSpeed() - 90) < 1e-4)\n"
                "U:SetMaxRotSpeed(90) U:SetAccelerationDist(0) U:SetDecelerationDist(0.05)\n"
                "U:SetRotAccelerationDist(-3)\n"
                "U:SetMaxSpeed(8) U:SetSpeed(3) U:SetUseAcceleration(false) assert(U:GetSpeed() == 3)\n"
                "U:SetUseAcceleration(true) U:SetUseAcceleration(false) assert(U:GetCurrentMoveSpeed() == 8)\n"
                "U:SetAccelerationType('automatic') U:SetAccelerationType('Manual')\n"
                "U:SetZPosChangeSpeed(2) U:SetZPosChangeSpeed(-1) assert(U:GetZPosChangeSpeed() == 2)\n"
                "U:SetUserAngleY(180) U:SetGetPositionFromSurface(false)\n"
                "U:SetMaxRotSpeed(2) U:SetUseRotAcceleration(true) U:SetUseRotAcceleration(false)"),
            "");
  EXPECT_FLOAT_EQ(u->m_fAccelerationDist, 0.1f);
  EXPECT_FLOAT_EQ(u->m_fDecelerationDist, 0.1f);
  EXPECT_FLOAT_EQ(u->m_fRotAccelerationDist, -3.0f);
  EXPECT_EQ(u->m_nAccelerationType, 2);
  EXPECT_FLOAT_EQ(u->m_vUserAngles.y, kPi);
  EXPECT_FALSE(u->m_bGetPositionFromSurface);
  EXPECT_FLOAT_EQ(u->m_fRotationSpeed, 2.0f);
  // Exactly these two lines, and nothing else, may be logged.
  const std::string log = Plain(mark.Since());
  EXPECT_EQ(log,
            "Error at function CUnit::SetAccelerationType, bad acceleration type, only valid values are (Automatic, "
            "Manual).\n"
            "Units Error: Unable to set ZPosChangeSpeed as negative value. \n");
}

// ---- collisions ----

TEST_F(UnitsTest, PushingAsideSlowingDownAndTheCollisionAnimation) {
  ASSERT_TRUE(StartUnits());
  const std::vector<CUnit*> units = ThreeUnits(1.0f);
  CUnit *a = units[0], *b = units[1], *c = units[2];
  a->ForceSetPosition(D3DXVECTOR3(0, 0, 0));
  a->m_vDirection = D3DXVECTOR3(1, 0, 0);
  b->ForceSetPosition(D3DXVECTOR3(2, 0, 0));
  c->ForceSetPosition(D3DXVECTOR3(50, 0, 0));

  EXPECT_FALSE(a->PushFromPath(b));  // the switch is off
  a->m_bPushLowerPriorityFromPath = true;
  b->m_bPushLowerPriorityFromPath = true;
  EXPECT_FALSE(a->PushFromPath(b));  // B's number is higher
  b->m_nPriority = a->m_nPriority;   // equal numbers push each other
  // Dead ahead lies at exactly pi/2 from the right perpendicular: pushed to the right (y < 0).
  c->ForceSetPosition(D3DXVECTOR3(2, -0.3f, 0));  // C stands there
  // The spot B would be pushed to is taken by C, so the push fails and B stays at x = 2.
  EXPECT_FALSE(a->PushFromPath(b));
  EXPECT_FLOAT_EQ(b->m_vPosition.x, 2.0f);
  c->ForceSetPosition(D3DXVECTOR3(50, 0, 0));
  // Read before the push: the pushed unit waits until 0.5 s after this time.
  const float now = b->Now();
  // Path position 4 and state 2 are set so that the push can be seen resetting them.
  b->m_fPathPosition = 4.0f;
  b->m_nState = 2;
  ASSERT_TRUE(a->PushFromPath(b));
  EXPECT_NEAR(b->m_vPosition.x, 2.0f, 1e-5f);
  // B keeps x = 2 and moves to y = -sqrt(1.0201 × 4 - 4) = -sqrt(0.0804) ≈ -0.284, on the right of
  // A's heading.
  EXPECT_NEAR(b->m_vPosition.y, -std::sqrt(1.0201f * 4.0f - 4.0f), 1e-5f);
  EXPECT_EQ(b->m_nState, 1);
  EXPECT_FLOAT_EQ(b->m_fWaitUntil, now + 0.5f);
  EXPECT_EQ(b->m_vDestination.x, FLT_MAX);
  EXPECT_EQ(b->m_fPathPosition, 0.0f);

  // A radius of -10000 collides with nothing of ordinary size.
  c->m_fRadius = -10000.0f;
  Manager()->RadiusChanged();
  // C, with its radius of -10000, is not blocked even on A's own spot, while B, asked about (0.5,
  // 0, 0), meets A at the origin.
  EXPECT_FALSE(Manager()->IsPositionOccupied(a->m_vPosition, c));
  EXPECT_TRUE(Manager()->IsPositionOccupied(D3DXVECTOR3(0.5f, 0, 0), b));

  a->m_fSpeed = 6.0f;
  // A second SlowDown does not compound: the speed stays at 6 × 0.5 = 3 and the saved speed stays
  // at 6.
  a->SlowDown(0.5f);
  a->SlowDown(0.5f);
  EXPECT_FLOAT_EQ(a->m_fSpeed, 3.0f);
  EXPECT_FLOAT_EQ(a->m_fSavedSpeed, 6.0f);
  // RestoreSpeed brings back the saved 6 and clears the slowed flag.
  a->RestoreSpeed();
  EXPECT_FLOAT_EQ(a->m_fSpeed, 6.0f);
  EXPECT_FALSE(a->m_bSlowedByCollision);

  // The loop count given as 2.9 is stored as 2, the blend time 0.25 is kept, and the animation is
  // switched on; no collision has been detected yet.
  EXPECT_EQ(Run("A:SetCollisionExternalAnimation('Stand', 2.9, 0.25, true, false)\n"
                "assert(A:WasCollisionDetected() == false)"),
            "");
  EXPECT_EQ(a->m_CollisionAnimation.name, "Stand");
  EXPECT_EQ(a->m_CollisionAnimation.loops, 2);
  EXPECT_FLOAT_EQ(a->m_CollisionAnimation.blendTime, 0.25f);
  EXPECT_TRUE(a->m_bEnableCollisionExternalAnimation);
  // Turning the animation set on switches the collision animation off, and turning the set off
  // leaves it off.
  EXPECT_EQ(Run("A:AddMatrixAnimation('Stand', 0, 30) A:SetUseAnimationSet(true) A:SetUseAnimationSet(false)"), "");
  EXPECT_FALSE(a->m_bEnableCollisionExternalAnimation);
}

// Crowds moved by random placements and pushes end bit for bit where full scans put them.
TEST_F(UnitsTest, NeighbourGridAnswersAsTheFullScan) {
  ASSERT_TRUE(StartUnits());
  // Crowds of 2, 40 and 300, each played twice: pass 0 uses the neighbour grid, pass 1 full scans.
  for (int crowd : {2, 40, 300}) {
    std::string results[2];
    for (int pass = 0; pass < 2; ++pass) {
      // Drops the controller and starts the units again, so both passes begin from the same state.
      controller_.reset();
      ASSERT_TRUE(StartUnits());
      Manager()->SetUseNeighbourGrid(pass == 0);
      // Both passes seed with the crowd size. Every later rand() call, including those inside the
      // unit methods, comes from the same stream, so any difference in what the two modes draw or
      // answer changes the string.
      srand(unsigned(crowd));
      std::vector<CUnit*> units;
      for (int i = 0; i < crowd; ++i) {
        CUnit* u = Manager()->CreateUnit("Dummy_Man", "Man", "C" + std::to_string(i), "Idle", L());
        ASSERT_NE(u, nullptr);
        // Every seventh unit (i % 7 == 3) gets radius -10000 and the rest get 0.2 to 1.19; the
        // even-numbered half push lower priorities from their path.
        u->m_fRadius = i % 7 == 3 ? -10000.0f : 0.2f + float(rand() % 100) / 100.0f;
        u->m_bPushLowerPriorityFromPath = i % 2 == 0;
        // Positions on a 40 by 40 square, in steps of 0.01.
        u->ForceSetPosition(D3DXVECTOR3(float(rand() % 4000) / 100.0f, float(rand() % 4000) / 100.0f, 0.0f));
        units.push_back(u);
      }
      Manager()->RadiusChanged();
      std::ostringstream out;
      for (int frame = 0; frame < 60; ++frame) {
        GetGlobalTimer()->Update();
        for (CUnit* u : units) {
          // On each frame every unit does one of four things at random: a random placement within
          // 1.5, a push of a random unit, an occupancy test and placement at a random point, or a
          // small forced move along a random direction. Every result is written to the string.
          switch (rand() % 4) {
            case 0: out << u->SetRandomPosition(u->m_vPosition, 1.5f); break;
            case 1: out << u->PushFromPath(units[size_t(rand()) % units.size()]); break;
            case 2: {
              const D3DXVECTOR3 p(float(rand() % 4000) / 100.0f, float(rand() % 4000) / 100.0f, 0.0f);
              out << Manager()->IsPositionOccupied(p, u) << u->SetPosition(p);
              break;
            }
            default: {
              u->m_vDirection = D3DXVECTOR3(float(rand() % 200 - 100), float(rand() % 200 - 100), 0.0f);
              // 0.001 times a direction of up to 100 on each axis is a move of at most about 0.14.
              u->ForceSetPosition(u->m_vPosition + u->m_vDirection * 0.001f);
            }
          }
        }
      }
      // The final positions are appended as raw bits, so the two passes must agree exactly.
      for (CUnit* u : units) {
        uint32_t bits[3];
        std::memcpy(bits, &u->m_vPosition, 12);
        out << ' ' << bits[0] << ',' << bits[1] << ',' << bits[2];
      }
      results[pass] = out.str();
    }
    EXPECT_EQ(results[0], results[1]) << crowd << " units";
  }
  // A point the grid cannot place, and a bound beyond it, fall back to the list.
  CUnit* far = Manager()->GetUnitByIndex(0);
  // The manager now holds the 300 units of the last pass; unit 0 is given a NaN position.
  far->ForceSetPosition(D3DXVECTOR3(NAN, 0, 0));
  // With a unit at NaN in the list, the occupancy query for (1, 1) still answers true.
  EXPECT_TRUE(Manager()->IsPositionOccupied(D3DXVECTOR3(1, 1, 0), Manager()->GetUnitByIndex(1)));
  // A bound of 1e6 around the origin, and a bound of 1 around a centre at x = 1e30, both return
  // every unit.
  EXPECT_EQ(Manager()->UnitsNear(0, 0, 1e6f).size(), size_t(Manager()->GetUnitsCount()));
  EXPECT_EQ(Manager()->UnitsNear(1e30f, 0, 1.0f).size(), size_t(Manager()->GetUnitsCount()));
}

// ---- placement, queries and links ----

TEST_F(UnitsTest, PlacementAndPositionsForTheScripts) {
  // The generator is seeded before StartUnits and again before Add, so the new unit's starting
  // heading comes from the draws after the second seed: the normalised (18467, 41, 0) the script
  // reads back.
  srand(1);
  ASSERT_TRUE(StartUnits());
  srand(1);
  CUnit* a = Add("Dummy_Man", "Man", "A");
  D3DXVECTOR3 heading(18467.0f, 41.0f, 0.0f);
  D3DXVec3Normalize(&heading, &heading);
  // GetDirection hands the script a plain table without a metatable; the global _d keeps it for
  // reading.
  EXPECT_EQ(Run("local d = A:GetDirection() assert(getmetatable(d) == nil) _d = d"), "");
  EXPECT_NEAR(Number("_d[1]"), heading.x, 1e-6);
  EXPECT_NEAR(Number("_d[2]"), heading.y, 1e-6);
  CUnit* b = Add("Dummy_Woman", "Woman", "B");
  // Radius 1 each, so two units closer than 2 collide.
  a->m_fRadius = b->m_fRadius = 1.0f;
  Manager()->RadiusChanged();
  a->ForceSetPosition(D3DXVECTOR3(0, 0, 0));
  b->ForceSetPosition(D3DXVECTOR3(10, 0, 0));

  LogMark mark;
  // Vector is defined first so the table from GetPosition can carry it as its metatable. B's move
  // to (1.5, 0.5), about 1.58 from A, is refused with the logged error. A's move to (1, 2, 3) goes
  // through. ForceSetPosition puts B at (0.5, 0, 7), z included.
  EXPECT_EQ(Run("Vector = {} B:SetPosition(1.5, 0.5, 99)\n"
                "A:SetPosition(1, 2, 3) local p = A:GetPosition()\n"
                "assert(p[1] == 1 and p[2] == 2 and p[3] == 3 and getmetatable(p) == Vector)\n"
                "B:ForceSetPosition(0.5, 0, 7)"),
            "");
  EXPECT_EQ(Plain(mark.Since()),
            "Error in function Unit:SetPosition. Failed to set new position, position already occupied.\n"
            "\tUnit name: \"B\"\n");
  EXPECT_FLOAT_EQ(b->m_vPosition.x, 0.5f);  // forced inside A's circle
  EXPECT_FLOAT_EQ(b->m_vPosition.z, 7.0f);

  // Radius 0 onto an occupied centre: ten draws, no place.
  srand(1);
  // Radius 0 puts every draw on (1, 2), where A now stands, so all ten draws fail.
  EXPECT_EQ(Eval("B:SetRandomPosition(1, 2, 0, 0)"), "false");
  srand(1);
  // The eleventh value of the sequence from seed 1, read after skipping ten.
  for (int i = 0; i < 10; ++i) rand();
  const int eleventh = rand();
  srand(1);
  EXPECT_EQ(Eval("B:SetRandomPosition(1, 2, 0, 0)"), "false");
  // The failed call used exactly ten rand() values, so the next one is the eleventh.
  EXPECT_EQ(rand(), eleventh);
  // The first draw's angle places it.
  srand(1);
  // Centre (20, 0, 5) and radius 4. The first draw's angle theta is 41 times the listed factor,
  // and that spot is free, so B lands at (20 + 4 cos theta, 4 sin theta).
  EXPECT_EQ(Eval("B:SetRandomPosition(20, 0, 5, 4)"), "true");
  const float theta = 41.0f * 1.9175345e-4f;
  EXPECT_FLOAT_EQ(b->m_vPosition.x, 20.0f + 4.0f * std::cos(theta));
  EXPECT_FLOAT_EQ(b->m_vPosition.y, 4.0f * std::sin(theta));
  const D3DXVECTOR3 apart = b->m_vPosition - a->m_vPosition;
  // The distance between units equals the length of the vector between them.
  EXPECT_NEAR(Number("A:GetDistanceToUnit(B)"), D3DXVec3Length(&apart), 1e-4);
  EXPECT_NEAR(Number("A:GetDistanceToObject(S:GetObject('Lamp'))"), std::sqrt(14.0), 1e-5);
}

TEST_F(UnitsTest, QueriesVariablesAndFieldOfView) {
  ASSERT_TRUE(StartUnits());
  CUnit* a = Add("Dummy_Man", "Man", "A");
  CUnit* b = Add("Dummy_Woman", "Woman", "B");
  a->ForceSetPosition(D3DXVECTOR3(0, 0, 0));
  a->m_vDirection = D3DXVECTOR3(1, 0, 0);
  // place puts B 5 from A at the given bearing, measured from +x towards +y.
  auto place = [&](float degrees) {
    b->ForceSetPosition(D3DXVECTOR3(std::cos(degrees * kPi / 180), std::sin(degrees * kPi / 180), 0) * 5.0f);
  };
  place(45.0f);
  EXPECT_EQ(Eval("A:IsInFOV(B)"), "true");
  place(46.0f);
  EXPECT_EQ(Eval("A:IsInFOV(B)"), "false");
  EXPECT_EQ(Eval("A:IsInFOV(A)"), "false");
  // With the view widened to 3, B at 46 degrees counts as inside. A number stored as a variable
  // comes back as the string '5', and an unknown name as nil. A new unit's state reads 'Moving'.
  // Without a surface the random queries give nil or zero tables, and IsValidSurfacePosition
  // accepts the point. A negative radius is kept as given.
  EXPECT_EQ(Run("A:SetFOV(3) assert(A:IsInFOV(B))\n"
                "A:SetVariable('mood', 5) assert(A:GetVariable('mood') == '5' and A:GetVariable('none') == nil)\n"
                "assert(A:GetNearestUnit() == B and A:GetGeomObjectName() == 'Man' and A:GetRootDummyName() == 'Dummy_Man')\n"
                "assert(A:GetUnitState() == 'Moving')\n"
                "assert(A:GetRandomSurfacePosition() == nil and A:GetRandomSurfacePosition(3) == nil)\n"
                "local r = A:GetRandomSurfacePositionCollection('none') assert(r[1] == 0 and r[2] == 0 and r[3] == 0)\n"
                "local e = A:GetRandomSurfacePositionEx(1, 2, 3, 1, 2) assert(e[1] == 0 and e[3] == 0)\n"
                "assert(A:IsValidSurfacePosition(1, 2, 3) == true)\n"
                "A:SetRadius(-4) assert(A:GetRadius() == -4)"),
            "");
  // A userdata that is not a unit raises a script error, so Run returns its text.
  EXPECT_NE(Run("A:IsInFOV(UnitScene)"), "");
}

TEST_F(UnitsTest, LinkAndUnlinkKeepTheWorldMatrix) {
  ASSERT_TRUE(StartUnits());
  CUnit* a = Add("Dummy_Man", "Man", "A");
  a->ForceSetPosition(D3DXVECTOR3(3, 4, 0));
  // Facing +y.
  a->TurnToPositionAtOnce(D3DXVECTOR3(3, 5, 0));
  UpdateWorld();
  // OBJECT_GEOMETRY selects the geometry object named Tree01 in the scene.
  Object* tree = scene_->GetObject("Tree01", OBJECT_GEOMETRY);
  // The tree is moved to x = 7 through its local matrix; the world matrix after the update is the
  // one that link and unlink must keep.
  tree->GetLocalMatrix()._41 = 7.0f;
  UpdateWorld();
  const D3DXMATRIX world = tree->GetWorldMatrix();
  // same updates the world and compares all 16 entries with the saved matrix.
  auto same = [&] {
    UpdateWorld();
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(tree->GetWorldMatrix()[i], world[i], 1e-4f) << i;
  };
  // A new, empty lua_Object can be passed to Link without raising an error.
  EXPECT_EQ(Run("local t = lua_Object() A:Link(t)"), "");
  // Linking makes the unit's root the tree's parent, while the tree stays where it was in the
  // world.
  EXPECT_EQ(Run("A:Link(S:GetObject('Tree01'))"), "");
  EXPECT_EQ(tree->GetParent(), a->m_pRootDummy);
  same();
  // Unlinking hands the tree back to the scene root, again without a jump.
  EXPECT_EQ(Run("A:Unlink(S:GetObject('Tree01'))"), "");
  EXPECT_EQ(tree->GetParent(), scene_->GetRoot());
  same();
  // A unit scaled to nothing has no inverse: one line, nothing moves.
  EXPECT_EQ(Run("A:SetScale(0)"), "");
  UpdateWorld();
  LogMark mark;
  EXPECT_EQ(Run("A:Link(S:GetObject('Tree01'))"), "");
  // CountOf counts the quoted unit name in the log since the mark: exactly one message.
  EXPECT_EQ(CountOf(mark.Since(), "\"A\""), 1) << mark.Since();
  EXPECT_EQ(tree->GetParent(), scene_->GetRoot());
  // Placed at a node, turned at once even with smooth rotation.
  EXPECT_EQ(Run("A:SetScale(1) A:SetPositionFromObject(S:GetObject('Tree01'))"), "");
  // Back at scale 1, the unit takes the tree's position, x = 7, and its angle is set at once from
  // the new direction while smooth rotation stays on.
  EXPECT_FLOAT_EQ(a->m_vPosition.x, 7.0f);
  EXPECT_TRUE(a->m_bUseSmoothRotation);
  EXPECT_FLOAT_EQ(a->m_fAngle, CUnit::AngleOfDirection(a->m_vDirection));
  // A plain table where a scene object is expected raises the binding's type error.
  EXPECT_NE(Run("A:SetPositionFromObject({})").find("lua_Object expected"), std::string::npos);
}

// ---- animation ----

TEST_F(UnitsTest, AnimationSetPlaysBackToBackAndDrivesTheSpeed) {
  ASSERT_TRUE(StartUnits());
  CUnit* w = Add("Dummy_Walker", "Walker", "W");
  ASSERT_NE(w, nullptr);
  LogMark mark;
  // The script checks that nothing plays yet, and makes A (frames 0 to 15) and B (15 to 30). It
  // puts A, B, A and a refused 'none' in the set, and gives A set parameters of 2 and 6. It tries
  // speed-dependent references of 0.0005, 3 and a refused 0 for B, and calls StopAnimation with a
  // table for its second argument. It starts B with 2.7 loops, tries the refused 'none', and turns
  // the set on. Each refusal is looked for in the log below.
  EXPECT_EQ(Run("assert(W:IsAnimationStarted() == false)\n"
                "W:AddMatrixAnimation('A', 0, 15) W:AddMatrixAnimation('B', 15, 30)\n"
                "W:AddAnimationToSet('A') W:AddAnimationToSet('B') W:AddAnimationToSet('A') W:AddAnimationToSet('none')\n"
                "assert(W:GetNumAnimationsInSet() == 3 and W:GetNumAnimationsInSetName('A') == 1)\n"
                "assert(W:GetCurrentSetAnimation() == 'A')\n"
                "W:AddSetAnimationParameters('A', 2, 6)\n"
                "W:AddSpeedDependentAnimation('B', 0.0005) W:AddSpeedDependentAnimation('B', 3)\n"
                "W:AddSpeedDependentAnimation('B', 0) W:StopAnimation('A')\n"
                "W:StartUnblockedAnimation('B', 2.7, true, false) W:StartUnblockedAnimation('none', 1, true, false)\n"
                "W:SetUseAnimationSet(true)"),
            "");
  const std::string log = Plain(mark.Since());
  EXPECT_NE(log.find("Error at CUnit::AddAnimationToSet failed to add animation none to set,\n"
                     " animation with given name was not added to controller\n"),
            std::string::npos);
  EXPECT_NE(log.find("Failed to add speed dependent animation, unit speed must be > 0.\n"), std::string::npos);
  EXPECT_NE(log.find("Units Error: bad parameters at function Unit::StopAnimation\n\tUnit name: \"W\"\n"),
            std::string::npos);
  EXPECT_NE(log.find("\tFailed to start animation \"none\" for unit \"W\"\n"), std::string::npos);
  // One entry for B: the call with 3 replaced the one made with 0.0005, and 0 added nothing.
  ASSERT_EQ(w->m_SpeedDependentAnimations.size(), 1u);
  EXPECT_FLOAT_EQ(w->m_SpeedDependentAnimations[0].referenceSpeed, 3.0f);
  // StartUnblockedAnimation recorded B as the last animation, with the 2.7 loops stored as 2.
  EXPECT_EQ(w->m_LastAnimation.name, "B");
  EXPECT_EQ(w->m_LastAnimation.loops, 2);

  // A, B, A without looping, then the set is empty; A's speed rises from 2 to 6 with its progress.
  std::vector<std::string> started;
  std::vector<std::pair<float, float>> speedsOfA;  // progress, speed
  // Up to 90 frames, ending as soon as the set is empty; this set does not loop.
  for (int frame = 0; frame < 90 && !w->m_AnimationSet.empty(); ++frame) {
    Frame();
    const std::string name = w->GetCurrentSetAnimation();
    // A name is recorded only when it differs from the last one recorded, so the list shows the
    // order of the entries.
    if (!name.empty() && (started.empty() || started.back() != name)) started.push_back(name);
    // While A plays, its progress and the unit's speed are sampled together.
    if (name == "A") speedsOfA.emplace_back(w->m_pAnimationController->GetAnimationProgress("A"), w->m_fSpeed);
  }
  EXPECT_EQ(started, (std::vector<std::string>{"A", "B", "A"}));
  EXPECT_TRUE(w->m_AnimationSet.empty());
  // The speed follows A's set parameters: 2 at progress 0 rising to 6 at 1, that is 2 + 4 ×
  // progress.
  for (const auto& s : speedsOfA) EXPECT_NEAR(s.second, 2.0f + 4.0f * s.first, 1e-4f);
  // With the set empty, the script reads an empty name.
  EXPECT_EQ(Eval("W:GetCurrentSetAnimation()"), "");
}

TEST_F(UnitsTest, AnimationSetLoopsAndCarriesTheOvershoot) {
  ASSERT_TRUE(StartUnits());
  CUnit* w = Add("Dummy_Walker", "Walker", "W");
  // B plays at twice the rate.
  EXPECT_EQ(Run("W:AddMatrixAnimation('A', 0, 15) W:AddMatrixAnimation('B', 15, 30) W:SetAnimationSpeed('B', 2)\n"
                "W:AddAnimationToSet('A') W:AddAnimationToSet('B') W:AddAnimationToSet('A')\n"
                "W:SetAnimationSetLoop(true) W:SetUseAnimationSet(true)"),
            "");
  // The looping position wraps: A B A A B A ...
  std::vector<std::string> names;
  // The current name, then five NextSetAnimation calls; with the loop on, the position wraps from
  // the third entry back to the first.
  for (int i = 0; i < 6; ++i) names.push_back(i == 0 ? w->GetCurrentSetAnimation() : w->NextSetAnimation());
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "A", "A", "B", "A"}));
  // Looping walks the set without removing entries.
  EXPECT_EQ(w->m_AnimationSet.size(), 3u);
  EXPECT_EQ(Run("W:SetAnimationSetLoop(true)"), "");  // back to the first name

  // 0.01 s of A left with a 0.03 s step: B starts 0.02 s times its speed into its own timeline.
  GetGlobalTimer()->SetSpeed(0.01f);
  Frame();  // starts A
  ASSERT_EQ(w->m_SetAnimation.name, "A");
  // 46 more frames of 0.01 s leave A near its end.
  for (int i = 0; i < 46; ++i) Frame();
  // The set step reads the progress after the clock moved: 0.03 s on, 0.01 s of A remain.
  EXPECT_NEAR(w->m_pAnimationController->GetAnimationProgress("A"), 0.92f, 1e-4f);
  ASSERT_EQ(w->m_SetAnimation.name, "A");
  // One frame of 0.03 s, of which A has only 0.01 s left.
  GetGlobalTimer()->SetSpeed(0.03f);
  Frame();
  EXPECT_EQ(w->m_SetAnimation.name, "B");
  // The 0.02 s carried into B at rate 2 makes B start 0.04 into its own timeline; 2e-3 of slack.
  EXPECT_NEAR(w->m_SetAnimation.offset, 0.02f * 2.0f, 2e-3f);
  // An entry of the set plays once.
  EXPECT_EQ(w->m_SetAnimation.loops, 1);
}

// ---- the script interface ----

TEST_F(UnitsTest, MethodTableInItsOrderReachableOnAUnit) {
  // The script method names in the order of the unit's table, spelled as the table has them.
  static const char* const kAll[] = {
      "SetPosition", "ForceSetPosition", "SetRandomPosition", "GetPosition", "GetDirection", "GetName",
      "AddSkeletalAnimation", "AddMeshAnimation", "AddMatrixAnimation", "StartUnblockedAnimation",
      "StartUnblockedAnimationBlending", "GetAnimationLength", "StopAnimation", "IsAnimationStarted", "BuildPath",
      "FollowPath", "FollowRoundPath", "FollowRoundPathPos", "MoveTo", "Move", "OnPosition", "TurnToObject",
      "c_TurnToUnit", "TurnToPosition", "TurnToPositionAtOnce", "TurnToPathDirection", "GetDistanceToUnit",
      "GetDistanceToObject", "Link", "Unlink", "SetSpeed", "GetSpeed", "SetUseSmoothRotation", "SetRotationSpeed",
      "GetRotationSpeed", "SetZPosChangeSpeed", "GetZPosChangeSpeed", "GetRadius", "SetRadius",
      "SetGetPositionFromSurface", "SetAllowPriorityWhileResolving", "SetAnimationSpeed", "OutputDebugInfo",
      "AddDebugString", "AllowAvoidingCollisions", "SetVisible", "SetMaxSpeed", "SetMinSpeed", "SetAccelerationDist",
      "SetDecelerationDist", "SetUseAcceleration", "SetAccelerationType", "SetDestSpeed", "SetMaxRotSpeed",
      "SetMinRotSpeed", "SetRotAccelerationDist", "SetRotDecelerationDist", "SetUseRotAcceleration",
      "IsValidSurfacePosition", "PushLowerPriorityFromPath", "SetUsageFrustumCulling", "LyingInFrustum",
      "SetBoundingBoxScale", "GetRandomSurfacePosition", "GetRandomSurfacePositionEx", "GetPathLength",
      "GetPositionOnPath", "SetPositionOnPath", "SetCustomPath", "SetPathLoop", "BuildIntermediatePath",
      "AddSpeedDependentAnimation", "GetNearestUnit", "IsInFOV", "SetFOV", "GetGeomObjectName", "GetRootDummyName",
      "SetVariable", "GetVariable", "SetCollisionExternalAnimation", "EnableCollisionExtarnalAnimation",
      "GetRandomSurfacePositionCollection", "SetUseSmoothPath", "SetScale", "GetScale", "SetUseAnimationSet",
      "AddAnimationToSet", "ClearAnimationSet", "AddSetAnimationParameters", "GetAnimationSpeed",
      "SetAnimationSetLoop", "GetNumAnimationsInSet", "GetNumAnimationsInSetName", "GetCurrentSetAnimation",
      "AddCoroutine", "GetUnitState", "WasCollisionDetected", "SetUserAngles", "SetUserAngleX", "SetUserAngleY",
      "SetUserAngleZ", "GetCurrentMoveSpeed", "TurnByAngle", "SetPositionFromObject"};
  // The count guards the list itself against a lost or doubled entry.
  ASSERT_EQ(std::size(kAll), 104u);
  ASSERT_TRUE(StartUnits());
  Add("Dummy_Man", "Man", "U");
  size_t at = 0;
  std::set<std::string> listed;
  // The table ends with an entry whose name is null. at only moves forward, so each entry must
  // appear in kAll after the one before; an entry that is not found runs at to the end and fails
  // the next assertion.
  for (const LuaMethodEntry<CUnit>* e = CUnit::LuaMethods(); e->name; ++e) {
    while (at < std::size(kAll) && kAll[at] != std::string(e->name)) ++at;
    ASSERT_LT(at, std::size(kAll)) << e->name << " out of order or unknown";
    listed.insert(e->name);
    // Each name must also be reachable from the script as a function on the unit.
    EXPECT_EQ(Eval(std::string("type(U.") + e->name + ")"), "function") << e->name;
  }
  // Every listed name must have been seen, so nothing in kAll is absent from the table.
  for (const char* name : kAll) EXPECT_TRUE(listed.count(name)) << name << " missing";
}

TEST_F(UnitsTest, AWrongLastArgumentLogsItsMessageAndChangesNothing) {
  ASSERT_TRUE(StartUnits());
  CUnit* u = Add("Dummy_Man", "Man", "U");
  Add("Dummy_Woman", "Woman", "V");
  // The line appended to most messages, naming the unit.
  const char* const kName = "\tUnit name: \"U\"\n";
  // Per row: a call with one argument of the wrong type, its exact log message, whether the
  // unit-name line follows, and what the call returns as Try prints it: "0" for no values,
  // "1,false" for one false.
  const struct {
    const char* call;
    const char* message;
    bool nameLine;
    const char* results;  // count, then each value
  } cases[] = {
      {"SetPosition(1, 2, {})", "Units Error: bad parameters at function Unit::SetPosition\n", true, "0"},
      {"ForceSetPosition(1, 2, {})", "Units Error: bad parameters at function Unit::ForceSetPosition\n", true, "0"},
      {"SetRandomPosition(1, 2, 3, {})",
       "Units Error: bad parameter(4) at function Unit::SetRandomPosition expected number.\n", true, "1,false"},
      {"SetRandomPosition({}, 2, 3, 4)",
       "Units Error: bad parameter(1) at function Unit::SetRandomPosition expected number.\n", true, "1,false"},
      {"AddSkeletalAnimation('a', 'b', 'c', 1, {})",
       "Units Error: bad parameters at function Unit::AddSkeletalAnimation\n", true, "0"},
      {"AddMeshAnimation('a', 1, {})", "Units Error: bad parameters at function Unit::AddMeshAnimation\n", true, "0"},
      {"BuildPath(1, 2, {})", "Units Error: bad parameters at function Unit::BuildPath\n", true, "0"},
      {"FollowPath({}, 2, 3)", "Units Error: bad parameters at function Unit::FollowPath (GoToPath)\n", true, "0"},
      {"FollowRoundPath(S:GetObject('Lamp'), 2)",
       "Error at function CUnit::FollowRoundPath bad parameter(2). Expected lua_Object. \n", false, "0"},
      {"FollowRoundPath(2, S:GetObject('Lamp'))",
       "Error at function CUnit::FollowRoundPath bad parameter(1). Expected lua_Object. \n", false, "0"},
      {"FollowRoundPathPos(1, 2, 3, 4, 5, {})",
       "Units Error: bad parameter(6) at function Unit::FollowRoundPathPos expected number\n", true, "0"},
      {"FollowRoundPathPos({}, 2, 3, 4, 5, 6)",
       "Units Error: bad parameter(1) at function Unit::FollowRoundPathPos expected number\n", true, "0"},
      {"MoveTo(1, {}, 3)", "Units Error: bad parameters at function Unit::MoveTo (GoTo)\n", true, "0"},
      {"SetPositionOnPath({})", "Error at function CUnit::SetPositionOnPath bad parameter 1, expected number.\n", true,
       "0"},
      {"SetCustomPath({})", "Error at function CUnit::SetCustomPath bad parameter 1, expected string.\n", true, "0"},
      {"SetPathLoop({})", "Error at function CUnit::SetPathLoop bad parameter 1 expected boolean.\n", true, "0"},
      {"SetUseSmoothPath({})", "Error at function CUnit::SetUseSmoothPath bad parameter 1, expected boolean.\n", true,
       "0"},
      {"BuildIntermediatePath('a', {})",
       "Error at function CUnit::BuildIntermediatePath bad parameter 2, expected number.\n", true, "0"},
      {"BuildIntermediatePath({}, 1)",
       "Error at function CUnit::BuildIntermediatePath bad parameter 1, expected string.\n", true, "0"},
      {"TurnToPathDirection(1, 2, {})",
       "Units Error: bad parameters at function Unit::TurnToPathDirection (GoTo)\n", true, "1,false"},
      {"AddMatrixAnimation('a', 1, {})", "Units Error: bad parameters at function Unit::AddMatrixAnimation\n", true,
       "0"},
      {"StartUnblockedAnimation('a', 1, true, {})",
       "Units Error: bad parameters (4: bResetOnEnd) at function Unit::StartUnblockedAnimation\n", true, "0"},
      {"StartUnblockedAnimation({}, 1, true, false)",
       "Units Error: bad parameters (1: sAnimationName) at function Unit::StartUnblockedAnimation\n", true, "0"},
      {"StartUnblockedAnimationBlending('a', 1, 0.5, true, {})",
       "Units Error: bad parameter 5 at function Unit::StartUnblockedAnimationBlending\n", true, "0"},
      {"GetAnimationLength({})", "Units Error: bad parameters at function AnimationController::GetAnimationLength\n",
       false, "1,0"},
      {"StopAnimation('a', {})", "Units Error: bad parameters at function Unit::StopAnimation\n", true, "0"},
      {"TurnToObject({})", "Units Error: bad parameters at function Unit::TurnToObject (TurnTo)\n", true, "1,false"},
      {"c_TurnToUnit({})", "Units Error: bad parameters at function Unit::TurnToUnit (TurnTo)\n", true, "1,false"},
      {"TurnToPosition(1, 2, {})", "Units Error: bad parameters at function Unit::TurnToPosition (GoTo)\n", true, "0"},
      {"TurnToPositionAtOnce(1, 2, {})",
       "Error: At function CUnit::TurnToPositionAtOnce wrong parameter(3) expected number(Z position.)\n", false, "0"},
      {"TurnToPositionAtOnce({}, 2, 3)",
       "Error: At function CUnit::TurnToPositionAtOnce wrong parameter(1) expected number(X position.)\n", false, "0"},
      {"GetDistanceToUnit({})", "Units Error: bad parameters at function Unit::GetDistanceToUnit()\n", true,
       "1,false"},
      {"GetDistanceToObject({})", "Units Error: bad parameters at function Unit::GetDistanceToObject()\n", true,
       "1,false"},
      {"Link({})", "Units Error: bad parameters at function Unit::Link\n", true, "0"},
      {"Unlink({})", "Units Error: bad parameters at function Unit::UnLink\n", true, "0"},
      {"SetSpeed({})", "Units Error: bad parameters at function Unit::SetSpeed \n", true, "0"},
      {"SetUseSmoothRotation({})", "Error at function CUnit::SetUseSmoothRotation bad parameter 1, expected boolean.\n",
       true, "0"},
      {"SetRotationSpeed({})", "Units Error: bad parameters at function Unit::SetRotationSpeed \n", true, "0"},
      {"SetZPosChangeSpeed({})", "Units Error: bad parameter(1) at function Unit::SetZPosChangeSpeed expected number \n",
       true, "0"},
      {"SetRadius({})", "Units Error: bad parameters at function Unit::SetRadius \n", true, "0"},
      {"SetGetPositionFromSurface({})", "Units Error: bad parameters at function Unit::SetGetPositionFromSurface \n",
       true, "0"},
      {"SetAllowPriorityWhileResolving({})",
       "Units Error: bad parameters at function Unit::SetAllowPriorityWhileResolving \n", true, "0"},
      {"SetAnimationSpeed('a', {})", "Units Error: bad parameter(2) at function Unit::SetAnimationSpeeed. expected number\n",
       true, "0"},
      {"SetAnimationSpeed({}, 1)", "Units Error: bad parameter(1) at function Unit::SetAnimationSpeeed. expected string\n",
       true, "0"},
      {"OutputDebugInfo({})", "Units Error: bad parameter(1) at function Unit::OutputDebugInfo expected boolean \n", true,
       "0"},
      {"AddDebugString({})", "Error at function CUnit::AddDebugString bad parameter 1, expected string.\n", true, "0"},
      {"AllowAvoidingCollisions({})",
       "Units Error: bad parameter(1) at function Unit::AllowAvoidingCollisions expected boolean \n", true, "0"},
      {"SetVisible({})", "Units Error: bad parameter(1) at function Unit::SetVisible expected boolean \n", true, "0"},
      {"SetMaxSpeed({})", "Units Error: bad parameter(1) at function Unit::SetMaxSpeed expected number \n", true, "0"},
      {"SetMinSpeed({})", "Units Error: bad parameter(1) at function Unit::SetMinSpeed expected number \n", true, "0"},
      {"SetAccelerationDist({})",
       "Units Error: bad parameter(1) at function Unit::SetAccelerationDist expected number \n", true, "0"},
      {"SetDecelerationDist({})",
       "Units Error: bad parameter(1) at function Unit::SetDecelerationDist expected number \n", true, "0"},
      {"SetUseAcceleration({})", "Units Error: bad parameter(1) at function Unit::SetUseAcceleration expected boolean \n",
       true, "0"},
      {"SetAccelerationType({})",
       "Units Error: bad parameter(1) at function Unit::SetAccelerationType expected string. \n", true, "0"},
      {"SetDestSpeed({})", "Units Error: bad parameter(1) at function Unit::SetDestSpeed expected number. \n", true,
       "0"},
      {"SetMaxRotSpeed({})", "Units Error: bad parameter(1) at function Unit::SetMaxRotSpeed expected number \n", true,
       "0"},
      {"SetMinRotSpeed({})", "Units Error: bad parameter(1) at function Unit::SetMinRotSpeed expected number \n", true,
       "0"},
      {"SetRotAccelerationDist({})",
       "Units Error: bad parameter(1) at function Unit::SetRotAccelerationDist expected number \n", true, "0"},
      {"SetRotDecelerationDist({})",
       "Units Error: bad parameter(1) at function Unit::SetRotDecelerationDist expected number \n", true, "0"},
      {"SetUseRotAcceleration({})",
       "Units Error: bad parameter(1) at function Unit::SetUseRotAcceleration expected boolean \n", true, "0"},
      {"IsValidSurfacePosition(1, 2, {})", "Units Error: bad parameter(3) at function Unit::IsValidSurfacePosition\n",
       true, "1,false"},
      {"PushLowerPriorityFromPath({})",
       "Units Error: bad parameter(1) at function Unit::PushLowerPriorityFromPath expected boolean \n", true, "0"},
      {"SetUsageFrustumCulling({})",
       "Units Error: bad parameter(1) at function Unit::SetUsageFrustumCulling expected boolean \n", true, "0"},
      {"SetBoundingBoxScale({})",
       "Units Error: bad parameter(1) at function Unit::SetBoundingBoxScale expected number \n", true, "0"},
      {"GetRandomSurfacePosition({})",
       "Units Error: bad parameter(1) at function Unit::GetRandomSurfacePosition expected number \n", true, "0"},
      {"GetRandomSurfacePositionEx(1, 2, 3, 4, {})",
       "Units Error: bad parameter(5) at function Unit::GetRandomSurfacePositionEx expected number \n", true, "0"},
      {"AddSpeedDependentAnimation('a', {})",
       "Error at function CUnit::AddSpeedDependentAnimation bad parameter 1, expected number.\n", true, "0"},
      {"IsInFOV({})", "Error at function CUnit::IsInfront bad parameter 1, expected unit.\n", true, "1,false"},
      {"SetFOV({})", "Error at function CUnit::SetFOV bad parameter 1, expected number.\n", true, "0"},
      {"SetVariable('a', {})", "Error at function CUnit::SetVariable bad parameter 2, expected string.\n", true, "0"},
      {"GetVariable({})", "Error at function CUnit::GetVariable bad parameter 1, expected string.\n", true, "1,nil"},
      {"SetCollisionExternalAnimation('a', 1, 0.5, true, {})",
       "Units Error: bad parameter 5 at function Unit::SetCollisionExternalAnimation\n", true, "0"},
      {"EnableCollisionExtarnalAnimation({})",
       "Error at function CUnit::EnableCollisionExtarnalAnimation bad parameter 1, expected boolean.\n", true, "0"},
      {"GetRandomSurfacePositionCollection({})",
       "Error at function CUnit::GetRandomSurfacePositionCollection bad parameter 1, expected string.\n", true, "0"},
      {"SetScale({})", "Error at function CUnit::SetScale bad parameter 1, expected float.\n", true, "0"},
      {"SetUseAnimationSet({})", "Error at function CUnit::SetUseAnimationSet bad parameter 1, expected boolean.\n", true,
       "0"},
      {"AddAnimationToSet({})", "Error at function CUnit::AddAnimationToSet bad parameter 1, expected string.\n", true,
       "0"},
      {"AddSetAnimationParameters('a', 1, {})",
       "Error at function CUnit::AddSetAnimationParameters bad parameter 3, expected number.\n", true, "0"},
      {"GetAnimationSpeed({})", "Error at function CUnit::GetAnimationSpeed bad parameter 1, expected string.\n", true,
       "0"},
      {"SetAnimationSetLoop({})", "Error at function CUnit::SetAnimationSetLoop bad parameter 1, expected boolean.\n",
       true, "0"},
      {"GetNumAnimationsInSetName({})",
       "Error at function CUnit::GetNumAnimationsInSetName bad parameter 1, expected string.\n", true, "0"},
      {"AddCoroutine({})", "Error at function CUnit::AddCoroutine bad parameter 1, expected string.\n", true, "0"},
      {"SetUserAngles(1, 2, {})", "Units Error: bad parameters at function Unit::SetUserAngles\n", true, "0"},
      {"SetUserAngleX({})", "Units Error: bad parameters at function Unit::SetUserAngleX \n", true, "0"},
      {"SetUserAngleY({})", "Units Error: bad parameters at function Unit::SetUserAngleY \n", true, "0"},
      {"SetUserAngleZ({})", "Units Error: bad parameters at function Unit::SetUserAngleZ \n", true, "0"},
      {"TurnByAngle({})", "Error at function CUnit::TurnByAngle bad parameter 1, expected float.\n", true, "0"},
  };
  // Try turns any return values into text: their count, then each value after a comma. select('#')
  // also counts trailing nils, so "1,nil" differs from "0".
  EXPECT_EQ(Run("function Try(...) local s = tostring(select('#', ...)) for i = 1, select('#', ...) do\n"
                "  s = s .. ',' .. tostring((select(i, ...))) end return s end"),
            "");
  // For every row the log since the mark must be exactly the message and the snapshot must not
  // change: a refused call leaves every recorded field as it was.
  for (const auto& c : cases) {
    const std::string before = Snapshot(*u);
    LogMark mark;
    EXPECT_EQ(Eval(std::string("Try(U:") + c.call + ")"), c.results) << c.call;
    EXPECT_EQ(Plain(mark.Since()), std::string(c.message) + (c.nameLine ? kName : "")) << c.call;
    EXPECT_EQ(Snapshot(*u), before) << c.call;
  }
  // Another userdata class where a unit or a scene object is asked for raises the type error.
  EXPECT_NE(Run("U:c_TurnToUnit(S:GetObject('Lamp'))").find("Unit expected"), std::string::npos);
  // A unit where a scene object is expected raises the binding's type error, not a logged message;
  // the line before checks the same with a scene object where a unit is expected.
  EXPECT_NE(Run("U:TurnToObject(V)").find("lua_Object expected"), std::string::npos);
  EXPECT_NE(Run("U:FollowRoundPath(V, V)").find("lua_Object expected"), std::string::npos);
}

// ---- the record ----

TEST_F(UnitsTest, CullingVisibilityAndTheBox) {
  ASSERT_TRUE(StartUnits());
  CUnit* u = Add("Dummy_Man", "Man", "U");
  ASSERT_EQ(u->m_BoundingBoxCorners.size(), 8u);
  // Corners 0 and 6 hold the box's lower and upper extremes.
  const D3DXVECTOR3 lo = u->m_BoundingBoxCorners[0], hi = u->m_BoundingBoxCorners[6];
  EXPECT_EQ(Run("U:SetBoundingBoxScale(3)"), "");
  // Scaling the box by 3 triples its extent along x.
  EXPECT_NEAR(u->m_BoundingBoxCorners[6].x - u->m_BoundingBoxCorners[0].x, 3.0f * (hi.x - lo.x), 1e-5f);
  EXPECT_EQ(u->m_BoundingBoxCorners[1].x, u->m_BoundingBoxCorners[6].x);  // corner 1 is (x1, y0, z0)
  EXPECT_EQ(u->m_BoundingBoxCorners[1].y, u->m_BoundingBoxCorners[0].y);

  // Planes (a, b, c, d) around the unit: a box touching one from outside is outside.
  D3DXPLANE* planes = const_cast<D3DXPLANE*>(Camera::GetScenePlanes());
  // As OpenPlanes does, the camera's planes are written directly and restored at the end of the
  // block.
  const D3DXPLANE saved[6] = {planes[0], planes[1], planes[2], planes[3], planes[4], planes[5]};
  // (0, 0, 0, 1) passes every point, so the unit lies inside.
  for (int i = 0; i < 6; ++i) planes[i] = D3DXPLANE(0, 0, 0, 1);
  EXPECT_EQ(Eval("U:LyingInFrustum()"), "true");
  // The corners are local to the root, so the root's world x is added to get the box's largest
  // world x.
  const float maxX = u->m_BoundingBoxCorners[6].x + u->m_pRootDummy->GetWorldMatrix()._41;
  // The plane's value is x - maxX: the largest corner gives exactly 0 and the rest less, and a box
  // with no corner above 0 counts as outside.
  planes[2] = D3DXPLANE(1, 0, 0, -maxX);  // x > maxX: all corners at or below 0
  EXPECT_EQ(Eval("U:LyingInFrustum()"), "false");
  // LyingInFrustum only answers; with culling off the geometry stays visible.
  EXPECT_TRUE(u->m_pGeomObject->IsVisible());  // culling off: the test does not hide
  EXPECT_EQ(Run("U:SetUsageFrustumCulling(true)"), "");
  // A frame with culling on runs the culling step, which hides the geometry.
  Frame();
  EXPECT_FALSE(u->m_pGeomObject->IsVisible());
  EXPECT_EQ(Eval("U:LyingInFrustum()"), "false");
  // Switching culling off shows the geometry again straight away.
  EXPECT_EQ(Run("U:SetUsageFrustumCulling(false)"), "");
  EXPECT_TRUE(u->m_pGeomObject->IsVisible());
  for (int i = 0; i < 6; ++i) planes[i] = saved[i];

  EXPECT_EQ(Run("U:SetVisible(false)"), "");
  EXPECT_FALSE(u->m_pGeomObject->IsVisible());
  // A debug string is kept until the next frame, which clears the list.
  EXPECT_EQ(Run("U:SetVisible(true) U:AddDebugString('x') assert(U:GetUnitState() == 'Moving')"), "");
  EXPECT_TRUE(u->m_pGeomObject->IsVisible());
  EXPECT_EQ(u->m_DebugStrings.size(), 1u);
  Frame();
  EXPECT_TRUE(u->m_DebugStrings.empty());
  // State 3 is named "Avoid"; a state without a name gives the empty string.
  u->m_nState = 3;
  EXPECT_EQ(u->GetStateName(), "Avoid");
  u->m_nState = 7;
  EXPECT_EQ(u->GetStateName(), "");
}

TEST_F(UnitsTest, SpeedDependentRatesFollowTheMoveSpeed) {
  ASSERT_TRUE(StartUnits());
  CUnit* w = Add("Dummy_Walker", "Walker", "W");
  EXPECT_EQ(Run("W:AddMatrixAnimation('Walk', 0, 30) W:AddSpeedDependentAnimation('Walk', 2)\n"
                "W:StartUnblockedAnimation('Walk', -1, true, false) W:SetSpeed(3)"),
            "");
  // Per row: the unit's scale and the expected rate. Speed 3 over reference 2 is 1.5, and at scale
  // 2 it halves to 0.75. Scales of 0 and -1 give the unscaled 1.5.
  const struct {
    float scale, rate;
  } cases[] = {{1.0f, 1.5f}, {2.0f, 0.75f}, {0.0f, 1.5f}, {-1.0f, 1.5f}};
  for (const auto& c : cases) {
    w->m_fScale = c.scale;
    Frame();
    // The rate reaches both the controller's entry for Walk and the root dummy's matrix animation.
    EXPECT_FLOAT_EQ(w->m_pAnimationController->FindAnimation("Walk")->speed, c.rate) << c.scale;
    EXPECT_FLOAT_EQ(w->m_pRootDummy->GetMatrixAnimationSpeed(), c.rate) << c.scale;
  }
}

}  // namespace

namespace {

TEST_F(UnitsTest, DebugTriangleLength) {
  ASSERT_TRUE(StartUnits());
  CUnit* u = Add("Dummy_Man", "Man", "U");
  u->ForceSetPosition(D3DXVECTOR3(1, 2, 3));
  // Facing +y from (1, 2, 3).
  u->m_vDirection = D3DXVECTOR3(0, 1, 0);
  CDebugInfo* debug = CDebugInfo::GetInstance();
  ASSERT_NE(debug, nullptr);
  // L = 5 r, or 100 for a negative radius; the first line runs from the position to the tip.
  for (const auto& c : {std::make_pair(-1.0f, 100.0f), std::make_pair(0.0f, 0.0f), std::make_pair(2.0f, 10.0f)}) {
    // Clears lines from earlier drawing so the vertex list starts with this unit's.
    debug->Clear();
    u->m_fRadius = c.first;
    u->DrawDebugInfo();
    const auto& v = debug->GetWorldLines().m_vertices;
    ASSERT_GE(v.size(), 6u + 24u);  // the triangle, ..., the box's twelve edges
    // The first vertex is the position, y = 2; the second is the tip, L further along +y; the
    // fourth sits L/2 above the position. Radius -1 gives L = 100, 0 gives 0 and 2 gives 10.
    EXPECT_FLOAT_EQ(v[0].y, 2.0f);
    EXPECT_FLOAT_EQ(v[1].y, 2.0f + c.second) << c.first;
    EXPECT_FLOAT_EQ(v[3].z, 3.0f + c.second / 2.0f) << c.first;
  }
  // Leaves the shared debug singleton empty for later tests.
  debug->Clear();
}

// A unit made by a script has no nodes, manager or surface: every method answers without them.
TEST_F(UnitsTest, AUnitMadeByAScriptWorksWithoutNodes) {
  ASSERT_TRUE(StartUnits());
  LogMark mark;
  // Unit() makes a unit from the script alone. The chain covers placement, animation, turning,
  // links, scale, visibility, culling, the box, the queries and the animation set, and must run
  // without raising an error. The unit counts as lying in the frustum, and its names are empty
  // strings.
  EXPECT_EQ(Run("local u = Unit() u:SetPosition(1, 2, 3) u:ForceSetPosition(4, 5, 6)\n"
                "assert(u:SetRandomPosition(0, 0, 0, 2) == true) u:GetPosition() u:GetDirection()\n"
                "u:AddSkeletalAnimation('s', 'b', 'm', 0, 10) u:AddMeshAnimation('m', 0, 2) u:AddMatrixAnimation('a', 0, 2)\n"
                "u:StartUnblockedAnimation('a', 1, true, false) u:StopAnimation('a', true)\n"
                "u:TurnToPosition(9, 9, 0) u:TurnToPositionAtOnce(0, 9, 0) u:TurnToObject(S:GetObject('Lamp'))\n"
                "u:Link(S:GetObject('Lamp')) u:Unlink(S:GetObject('Lamp')) u:SetScale(2) u:TurnByAngle(1)\n"
                "u:SetVisible(false) u:SetUsageFrustumCulling(true) assert(u:LyingInFrustum() == true)\n"
                "u:SetBoundingBoxScale(2) assert(u:GetNearestUnit() == nil)\n"
                "assert(u:GetGeomObjectName() == '' and u:GetRootDummyName() == '')\n"
                "u:SetPositionFromObject(S:GetObject('Lamp')) u:OutputDebugInfo(true)\n"
                "u:AddAnimationToSet('a') u:SetUseAnimationSet(true)"),
            "");
  // The log must not contain "Stack size" anywhere.
  EXPECT_EQ(mark.Since().find("Stack size"), std::string::npos) << mark.Since();
}

}  // namespace

namespace {

// While stuck the collision animation plays; once the collision ends the last animation asked for
// starts again, once.
TEST_F(UnitsTest, CollisionAnimationWhileStuck) {
  ASSERT_TRUE(StartUnits());
  CUnit* w = Add("Dummy_Walker", "Walker", "W");
  // Walk plays once over frames 0 to 30; Stand is added but not yet named as the collision
  // animation.
  EXPECT_EQ(Run("W:AddMatrixAnimation('Walk', 0, 30) W:AddMatrixAnimation('Stand', 0, 15)\n"
                "W:StartUnblockedAnimation('Walk', 1, true, false)\n"
                "assert(W:IsAnimationStarted('Walk') and W:IsAnimationStarted())"),
            "");
  // Both play on the root node: the collision animation waits for the walk's one second to end.
  w->m_bInCollision = true;
  // 32 frames, past the walk's one second, with the collision flag set but no collision animation
  // named.
  for (int i = 0; i < 32; ++i) Frame();
  EXPECT_EQ(w->m_pAnimationController->GetCurrent()->name, "Walk");  // switched off: nothing happens
  // After its one loop, Walk no longer counts as started.
  EXPECT_EQ(Eval("W:IsAnimationStarted()"), "false");
  // Stand becomes the collision animation, looping (-1) with no blend.
  EXPECT_EQ(Run("W:SetCollisionExternalAnimation('Stand', -1, 0, true, false)"), "");
  Frame();
  // The next frame in collision starts Stand.
  EXPECT_EQ(w->m_pAnimationController->GetCurrent()->name, "Stand");
  const float started = w->m_pAnimationController->GetStartTime();
  Frame();  // still playing: not started again
  EXPECT_EQ(w->m_pAnimationController->GetStartTime(), started);
  // The collision ends: the next frame starts the last animation asked for, Walk, and clears the
  // ended flag so it does not start again.
  w->m_bInCollision = false;
  w->m_bCollisionEnded = true;
  Frame();
  EXPECT_EQ(w->m_pAnimationController->GetCurrent()->name, "Walk");
  EXPECT_FALSE(w->m_bCollisionEnded);
}

}  // namespace

namespace {

// Every method of the table with hostile values in every position: NaN, infinities, huge numbers,
// strings, booleans, nil and tables. Nothing may crash or reach undefined behaviour (the sanitizer
// twin checks), and the script goes on.
TEST_F(UnitsTest, EveryMethodWithHostileValues) {
  ASSERT_TRUE(StartUnits());
  Add("Dummy_Walker", "Walker", "W");
  Add("Dummy_Man", "Man", "M");
  // W plays an animation set, so the calls meet a running set.
  EXPECT_EQ(Run("W:AddMatrixAnimation('Walk', 0, 30) W:AddAnimationToSet('Walk') W:SetUseAnimationSet(true)"), "");
  // The values mix NaN, infinities, huge numbers, strings (one a real animation name, one
  // numeric), booleans, nil, a table, another unit and ordinary numbers; math.randomseed fixes the
  // Lua draws.
  EXPECT_EQ(Run("values = {0/0, 1/0, -1/0, 1e30, -1e30, 'Walk', '5', true, false, nil, {}, M, 2.5, -1}\n"
                "math.randomseed(7) calls = 0"),
            "");
  // Each method of the table gets 300 calls, except AddCoroutine.
  for (const LuaMethodEntry<CUnit>* e = CUnit::LuaMethods(); e->name; ++e) {
    if (std::string(e->name) == "AddCoroutine") continue;
    // Each call takes 0 to 6 arguments drawn from values. pcall absorbs raised errors so the loop
    // goes on, and Run must still report no error.
    EXPECT_EQ(Run(std::string("for k = 1, 300 do\n"
                              "  local args, count = {}, math.random(0, 6)\n"
                              "  for a = 1, count do args[a] = values[math.random(#values)] end\n"
                              "  pcall(W.") + e->name + ", W, table.unpack(args, 1, count)) calls = calls + 1\n"
                              "end"),
              "")
        << e->name;
    Frame();  // the update with whatever the calls left; it also renews the instruction budget
  }
  // The counter proves the loops ran: at 300 calls a method, more than 20000 needs more than 66
  // methods completed.
  EXPECT_GT(Number("calls"), 20000.0);
  for (int i = 0; i < 5; ++i) Frame();
  // After five more frames the unit still answers with its name.
  EXPECT_EQ(Eval("W:GetName()"), "W");
}


// ---- path following: the slow-down cycle, Avoid's limits, the priority wait, acceleration, round paths ----

// A crowded unit shrinks its collision circle by 0.25 a second; a second after it drops below 0.1 the
// unit slows to RandomFloat(0.5, 0.75) of its speed, unless a neighbour has already slowed; three
// seconds on, the first step without neighbours restores speed and circle.
TEST_F(UnitsTest, CrowdedUnitsSlowDownForAWhile) {
  ASSERT_TRUE(StartUnits());
  Add("Dummy_Man", "Man", "U");
  WalkSurface& flat = Ground(walkfixture::Flat);
  // In row false the neighbour is not slowed; in row true it already is, which must keep the unit
  // at full speed.
  for (bool neighbourSlowed : {false, true}) {
    const std::string suffix = neighbourSlowed ? "1" : "0";
    // Each row uses its own pair of names and its own line of y, so the first row's units do not
    // disturb the second's.
    CUnit* u = Manager()->CreateUnit("Dummy_Man", "Man", "Slow" + suffix, "Idle", L());
    CUnit* n = Manager()->CreateUnit("Dummy_Man", "Man", "Near" + suffix, "Idle", L());
    ASSERT_TRUE(u && n);
    u->SetWalkSurface(&flat);
    u->m_fRadius = n->m_fRadius = 1.0f;
    Manager()->RadiusChanged();
    // Nearby (within twice the radius sum) but never colliding; the unit creeps along its path.
    const float y = neighbourSlowed ? 7.0f : 2.0f;
    u->ForceSetPosition(D3DXVECTOR3(1, y, 0));
    // 3 apart with radius 1 each: inside 4, twice the radius sum, yet never under 2, so they never
    // collide.
    n->ForceSetPosition(D3DXVECTOR3(1, y + 3.0f, 0));
    n->m_bSlowedByCollision = neighbourSlowed;
    // A creeping speed keeps the unit beside its neighbour for the whole run.
    u->m_fSpeed = 0.001f;
    const D3DXVECTOR3 goal(9, y, 0);
    GetGlobalTimer()->Update();
    // The first call builds the path; start marks when the timing begins.
    u->FollowPath(goal);
    const float start = u->Now();
    // The same seed before the factor and before the loop: the factor is the first RandomFloat
    // after srand(1), the draw the unit makes when it slows.
    srand(1);
    const float factor = RandomFloat(0.5f, 0.75f);
    srand(1);
    float slowedAt = -1.0f, restoredAt = -1.0f;
    // Up to twelve seconds of frames, stopping once the speed is restored.
    for (int i = 0; i < 12 * 30 && restoredAt < 0.0f; ++i) {
      GetGlobalTimer()->Update();
      // Nine seconds in, the neighbour leaves.
      if (u->Now() - start > 9.0f) n->ForceSetPosition(D3DXVECTOR3(50, 50, 0));
      u->FollowPath(goal);
      // The time of the first step found slowed; the slowed speed must be exactly the creeping
      // speed times the factor.
      if (slowedAt < 0.0f && u->IsSpeedReducedByCollision()) {
        slowedAt = u->Now() - start;
        EXPECT_FLOAT_EQ(u->m_fSpeed, 0.001f * factor);
      }
      if (slowedAt >= 0.0f && !u->IsSpeedReducedByCollision()) restoredAt = u->Now() - start;
      // After 30 steps of 1/30 s the circle has shrunk by 0.25, to 0.75.
      if (i == 30) {
        EXPECT_NEAR(u->GetCollisionRadius(), 0.75f, 1e-4f);  // 30 steps with a neighbour
      }
    }
    // Beside an already slowed neighbour the unit never slows.
    if (neighbourSlowed) {
      EXPECT_LT(slowedAt, 0.0f) << "beside a slowed neighbour";
      EXPECT_FLOAT_EQ(u->m_fSpeed, 0.001f);
      continue;
    }
    // Below 0.1 after 3.63 s (one step to notice the neighbour), slowed one second later; restored at
    // the step after the one that found no neighbour.
    EXPECT_NEAR(slowedAt, 4.7f, 0.02f);
    EXPECT_NEAR(restoredAt, 9.0f + 2.0f / 30.0f, 0.05f);
    // Restored: the creeping speed, the full circle, and no slow-down end time.
    EXPECT_FLOAT_EQ(u->m_fSpeed, 0.001f);
    EXPECT_EQ(u->m_fCollisionRadiusFactor, 1.0f);
    EXPECT_EQ(u->m_fSlowDownEndTime, 0.0f);
  }
}

// Turning aside ends when the unit strays more than three radii from its path point, or when its
// time is up; either way the destination is forgotten so the next call builds from where it stands.
TEST_F(UnitsTest, AvoidGivesUpBeyondThreeRadiiOrWhenItsTimeIsUp) {
  ASSERT_TRUE(StartUnits());
  CUnit* u = Add("Dummy_Man", "Man", "U");
  u->SetWalkSurface(&Ground(walkfixture::Flat));
  // Per row: the radius, how long avoiding may last, and the call on which it ends. Radius 0.5
  // gives a limit of 1.5: 3 × 0.47 = 1.41 is within it and 4 × 0.47 = 1.88 beyond, so call 4.
  // Radius 1 gives 3, passed on call 7 at 3.29. With radius 100 only the time counts: 0.21 s ends
  // on call 7, at 7/30 = 0.233 s, and 0.05 s ends on call 2.
  const struct {
    float radius, avoidFor;
    int endingCall;  // steps of 1/3 m, heading at a right angle to the path: the gap grows by 0.47 m
  } cases[] = {{0.5f, 100.0f, 4}, {1.0f, 100.0f, 7}, {100.0f, 0.21f, 7}, {100.0f, 0.05f, 2}};
  for (const auto& c : cases) {
    const D3DXVECTOR3 from(1, 1, 0), goal(9, 1, 0);
    u->ForceSetPosition(from);
    u->m_fRadius = c.radius;
    Manager()->RadiusChanged();
    // A path along x from (1, 1) to (9, 1) is held with its destination while the unit faces +y in
    // state 3.
    u->m_Path.BuildLine(from, goal);
    u->m_vDestination = goal;
    u->m_fPathPosition = 0.0f;
    u->m_vDirection = D3DXVECTOR3(0, 1, 0);
    u->m_nState = 3;
    GetGlobalTimer()->Update();
    // The time limit counts from the moment the timer was just renewed.
    u->m_fAvoidEndTime = u->Now() + c.avoidFor;
    int call = 1;
    for (; call <= 20; ++call) {
      GetGlobalTimer()->Update();
      u->FollowPath(goal);
      // The loop stops at the call that leaves state 3; until then the destination stays held.
      if (u->m_nState != 3) break;
      EXPECT_EQ(u->m_vDestination, goal);
    }
    EXPECT_EQ(call, c.endingCall) << c.radius << " " << c.avoidFor;
    // Giving up returns the unit to state 1 and clears the destination, the path position and the
    // avoid end time.
    EXPECT_EQ(u->m_nState, 1);
    EXPECT_EQ(u->m_vDestination.x, FLT_MAX);
    EXPECT_EQ(u->m_fPathPosition, 0.0f);
    EXPECT_EQ(u->m_fAvoidEndTime, 0.0f);
    EXPECT_NEAR(u->m_vPosition.y, 1.0f + call / 3.0f, 1e-4f);  // it walked its heading, not the path
  }
}

// Colliding with a unit of higher priority while that switch is on: the detour is set up without
// advancing and the unit waits 0.3 s; otherwise the next call already walks the detour.
TEST_F(UnitsTest, YieldingToHigherPriorityWaitsBeforeTheDetour) {
  ASSERT_TRUE(StartUnits());
  Add("Dummy_Man", "Man", "U");
  // Per row: the priority switch, the two priority numbers, and whether the unit waits. It waits
  // only with the switch on and a higher number on the other unit.
  const struct {
    bool allow;
    int ownPriority, otherPriority;
    bool waits;
  } cases[] = {{true, 1, 2, true}, {true, 2, 1, false}, {true, 2, 2, false}, {false, 1, 2, false}};
  int row = 0;
  for (const auto& c : cases) {
    const std::string suffix = std::to_string(row);
    CUnit* u = Manager()->CreateUnit("Dummy_Man", "Man", "Mover" + suffix, "Idle", L());
    CUnit* o = Manager()->CreateUnit("Dummy_Man", "Man", "Other" + suffix, "Idle", L());
    ASSERT_TRUE(u && o);
    // Radius 0.5 each, so units closer than 1 collide.
    u->m_fRadius = o->m_fRadius = 0.5f;
    Manager()->RadiusChanged();
    u->m_bAllowPriorityWhileResolving = c.allow;
    u->m_nPriority = c.ownPriority;
    o->m_nPriority = c.otherPriority;
    // Each row uses its own line: y = 2, 4, 6 and 8.
    const float y = 2.0f * float(++row);
    const D3DXVECTOR3 goal(9, y, 0);
    u->ForceSetPosition(D3DXVECTOR3(1, y, 0));
    // The other unit stands 1.2 ahead, clear at the start.
    o->ForceSetPosition(D3DXVECTOR3(2.2f, y, 0));
    GetGlobalTimer()->Update();
    // The first MoveTo builds the line without moving.
    u->MoveTo(goal);
    GetGlobalTimer()->Update();
    // No unit to resolve before the collision.
    EXPECT_EQ(u->GetResolveUnit(), nullptr);
    u->MoveTo(goal);  // a third of a metre on: 0.87 m from the other, colliding
    ASSERT_EQ(u->m_nState, 2) << row;
    EXPECT_EQ(u->GetResolveUnit(), o);
    const float started = u->Now();
    // The wait is set at the collision: 0.3 s on when the unit yields, otherwise left at 0.
    EXPECT_NEAR(u->m_fWaitUntil, c.waits ? started + 0.3f : 0.0f, 1e-5f) << row;
    // The calls that change nothing: the remaining detour time stands still while waiting.
    int still = 0;
    // Counts the calls during which the remaining detour time stays the same, up to 20.
    for (float left = u->m_fResolveTimeLeft; still < 20; ++still) {
      GetGlobalTimer()->Update();
      u->MoveTo(goal);
      if (u->m_fResolveTimeLeft != left) break;
    }
    // 0.3 s is nine calls: the ninth (or, by the clock's rounding, the tenth) goes on.
    if (c.waits) {
      EXPECT_GE(still, 8) << row;
      EXPECT_LE(still, 9) << row;
    } else {
      // Without the wait, the first call after the collision already spends detour time.
      EXPECT_EQ(still, 0) << row;
    }
  }
}

// Manual acceleration runs at the start of every step, the wait included: from 10 towards 4 at
// 0.5 / 10 x (10 - 1)^2 = 4.05 a second, then exactly 4; upwards at the acceleration distance's rate.
TEST_F(UnitsTest, ManualAccelerationInsideEachStep) {
  ASSERT_TRUE(StartUnits());
  CUnit* u = Add("Dummy_Man", "Man", "U");
  // centre is used only by FollowRoundPath.
  const D3DXVECTOR3 centre(20, 0, 0), far(40, 0, 0);
  // Per row: the method called, the start and target speeds, the expected change per second, and
  // whether a long wait is set. Towards the target 4 from 10 the speed falls by 4.05 a second;
  // from 1 up to 4 it rises by 8.1.
  const struct {
    const char* step;
    float from, to, rate;
    bool waiting;
  } cases[] = {{"FollowPath", 10, 4, 4.05f, false}, {"MoveTo", 10, 4, 4.05f, false},
               {"MoveTo", 10, 4, 4.05f, true},     {"FollowRoundPath", 10, 4, 4.05f, false},
               {"Move", 10, 4, 4.05f, false},       {"MoveTo", 1, 4, 8.1f, false}};
  for (const auto& c : cases) {
    u->ForceSetPosition(D3DXVECTOR3(0, 0, 0));
    // No destination and no round-path points are held, so each method starts fresh.
    u->m_vDestination = u->m_vRoundPathA = u->m_vRoundPathB = D3DXVECTOR3(FLT_MAX, FLT_MAX, FLT_MAX);
    u->m_Path.BuildLine(D3DXVECTOR3(0, 0, 0), far);
    u->m_fPathPosition = 0.0f;
    u->m_nState = 1;
    u->m_bUseAcceleration = true;
    // Type 2 is the manual type, as 'Manual' is stored; the acceleration distance is 5.
    u->m_nAccelerationType = 2;
    u->m_fAccelerationDist = 5.0f;
    u->m_fSpeed = c.from;
    u->m_fDestSpeed = c.to;
    // A wait of 100 s ahead, only in the third row.
    u->m_fWaitUntil = c.waiting ? u->Now() + 100.0f : 0.0f;
    const std::string step = c.step;
    float expected = c.from;
    // 60 calls: at 4.05 a second the fall of 6 takes 6 / 4.05 ≈ 1.48 s, about 45 calls, and the
    // rise of 3 at 8.1 takes about 12, so both end on the target.
    for (int call = 1; call <= 60; ++call) {
      GetGlobalTimer()->Update();
      const float before = u->m_fPathPosition;
      if (step == "FollowPath") u->FollowPath(far);
      if (step == "MoveTo") u->MoveTo(far);
      if (step == "FollowRoundPath") u->FollowRoundPath(centre, far);
      if (step == "Move") u->Move();
      // The expected speed moves by rate / 30 on each call and stops on the target.
      expected = c.to < c.from ? std::max(expected - c.rate / 30.0f, c.to) : std::min(expected + c.rate / 30.0f, c.to);
      ASSERT_NEAR(u->m_fSpeed, expected, 1e-4f) << step << " call " << call;
      // A step that moves goes dt times the speed it has just set.
      if (step == "Move" || (step == "MoveTo" && !c.waiting && call > 1)) {
        // Only Move, and MoveTo after its first call (which builds), are checked for walking. The
        // distance covered must be 1/30 of the speed set in the same call, which shows the
        // acceleration runs before the move.
        ASSERT_NEAR(u->m_fPathPosition - before, u->m_fSpeed / 30.0f, 1e-4f) << step << " call " << call;
      }
    }
    // Exactly on the target at the end.
    EXPECT_EQ(u->m_fSpeed, c.to) << step;
    if (c.waiting) {
      // The waiting unit changed its speed but never moved.
      EXPECT_EQ(u->m_vPosition, D3DXVECTOR3(0, 0, 0));
    }
  }
  // Leaves the unit without acceleration or a wait.
  u->m_bUseAcceleration = false;
  u->m_fWaitUntil = 0.0f;
}

// Going round a centre: the first call builds the curve without moving, each call then walks dt x
// speed along it at about the radius from the centre, and the end puts the unit exactly on the end
// point. Any change of either point, z included, starts a new curve from where the unit stands.
TEST_F(UnitsTest, FollowingARoundPathStepByStep) {
  ASSERT_TRUE(StartUnits());
  CUnit* u = Add("Dummy_Man", "Man", "U");
  // The start is 3 below the centre and the end 3 to its right: a quarter turn of radius 3.
  const D3DXVECTOR3 start(5, 2, 0), centre(5, 5, 0), end(8, 5, 0);
  // Per row: the points for the sixth call, and whether they make a new curve. The same points do
  // not; 0.5 in z on either point, or 1e-6 in the end's x, does.
  const struct {
    D3DXVECTOR3 centre, end;
    bool rebuilds;
  } changes[] = {{centre, end, false},
                 {centre + D3DXVECTOR3(0, 0, 0.5f), end, true},
                 {centre, end + D3DXVECTOR3(0, 0, 0.5f), true},
                 {centre, end + D3DXVECTOR3(1e-6f, 0, 0), true}};
  for (const auto& change : changes) {
    u->ForceSetPosition(start);
    // No round-path points are held, so the script call builds.
    u->m_vRoundPathA = u->m_vRoundPathB = D3DXVECTOR3(FLT_MAX, FLT_MAX, FLT_MAX);
    u->m_nState = 3;  // a round path ends turning aside
    GetGlobalTimer()->Update();
    EXPECT_EQ(Run("U:FollowRoundPathPos(5, 5, 0, 8, 5, 0)"), "");
    EXPECT_EQ(u->m_vPosition, start);
    EXPECT_EQ(u->m_nState, 1);
    EXPECT_FALSE(u->m_bArrived);
    EXPECT_EQ(u->m_fPathPosition, 0.0f);
    for (int i = 0; i < 5; ++i) {
      GetGlobalTimer()->Update();
      u->FollowRoundPath(centre, end);
    }
    const D3DXVECTOR3 at = u->m_vPosition;
    // Five calls at 1/3 each: 5/3 along the curve.
    EXPECT_NEAR(u->m_fPathPosition, 5.0f / 3.0f, 1e-4f);
    // Within 0.05 of radius 3 from the centre, in the plane.
    EXPECT_NEAR(std::hypot(at.x - centre.x, at.y - centre.y), 3.0f, 0.05f);
    GetGlobalTimer()->Update();
    u->FollowRoundPath(change.centre, change.end);
    if (change.rebuilds) {
      // A new curve starts where the unit stands, at path position 0, and stores the new end.
      EXPECT_EQ(u->m_vPosition, at);
      EXPECT_EQ(u->m_fPathPosition, 0.0f);
      EXPECT_EQ(u->m_vRoundPathB, change.end);
    } else {
      // The same points: one more third, 2 in all.
      EXPECT_NEAR(u->m_fPathPosition, 2.0f, 1e-4f);
    }
  }
  // Walked to the end: exactly on the end point, arrived.
  int calls = 0;
  // After the last row the unit follows the curve of changes[3] to its end, within 100 calls.
  for (; calls < 100 && !u->m_bArrived; ++calls) {
    GetGlobalTimer()->Update();
    u->FollowRoundPath(changes[3].centre, changes[3].end);
  }
  EXPECT_EQ(u->m_vPosition, changes[3].end);
  EXPECT_EQ(u->m_fPathPosition, 0.0f);
  EXPECT_GE(calls, 8);  // the rest of a quarter turn of radius 3, at a third of a metre a call
}


// Units of C++ alone: placed on their nodes and in the list like the scripts' units, with no script
// object, global or coroutine; a clone copies the parameters.
TEST_F(UnitsTest, UnitsWithoutAScript) {
  ASSERT_TRUE(StartUnits());
  // Made without a script, yet listed in the manager under its name.
  CUnit* u = Manager()->CreateUnitWithoutScript("Dummy_Man", "Man", "Plain");
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(Manager()->FindUnit("Plain"), u);
  // The unit starts at (10, 0, 0).
  EXPECT_EQ(u->m_vPosition, D3DXVECTOR3(10, 0, 0));
  EXPECT_EQ(u->m_pManager, Manager());
  // -1 marks that there is no script reference.
  EXPECT_EQ(u->m_nLuaRef, -1);
  EXPECT_TRUE(u->GetCoroutines().empty());
  // No script global is created under its name.
  EXPECT_EQ(Eval("Plain"), "nil");
  EXPECT_EQ(Manager()->CreateUnitWithoutScript("Dummy_Man", "Man", "Plain"), nullptr);  // the name is taken
  u->m_fMaxSpeed = 3.0f;
  // The clone's name is the original's with the suffix appended, and it copies parameters such as
  // the top speed.
  CUnit* copy = Manager()->CloneUnitWithoutScript("Plain", "_2");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->m_sName, "Plain_2");
  EXPECT_EQ(copy->m_fMaxSpeed, 3.0f);
  EXPECT_TRUE(copy->GetCoroutines().empty());
  EXPECT_EQ(Eval("Plain_2"), "nil");
  // A frame runs with both units and keeps them.
  Frame();
  EXPECT_EQ(Manager()->GetUnitsCount(), 2);
}

}  // namespace

// ---- the manager's custom paths ----

TEST_F(UnitsTest, ManagerMethodTableInItsOrder) {
  static const char* const kAll[] = {"AddUnit", "SetUsageFrustumCulling", "SetBoundingBoxScale", "OutputDebugInfo",
                                     "Clone", "GetUnit", "AddCustomPathPoint", "BuildCustomPath", "RebuildCustomPath",
                                     "SetPathLoop", "GetCustomPathLength", "AddNodesToCollectionByPosition",
                                     "AddNodesToCollectionByBoundingBox", "ReversePathPoints", "SetCloneUnitMeshes",
                                     "DeleteUnit"};
  ASSERT_TRUE(StartUnits());
  size_t at = 0;
  // Unlike the unit's table, this one must match entry for entry and end at the same count.
  for (const LuaMethodEntry<UnitManager>* e = UnitManager::LuaMethods(); e->name; ++e, ++at) {
    ASSERT_LT(at, std::size(kAll));
    EXPECT_STREQ(e->name, kAll[at]);
    EXPECT_EQ(Eval(std::string("type(Manager.") + e->name + ")"), "function") << e->name;
  }
  EXPECT_EQ(at, std::size(kAll));
}

// Each builder from the scripts: the kind and corner count of the stored path; the fillet loops lie
// at the radius from the segment between their centres, run clockwise seen from above and close.
TEST_F(UnitsTest, CustomPathBuildersFromTheScripts) {
  ASSERT_TRUE(StartUnits());
  Manager()->SetWalkSurface(&Ground(walkfixture::Flat));
  // Per row: the type given to BuildCustomPath, the points added first, the expected kind, and the
  // expected corner count (0 means not checked). Two points make a polyline of length 5, three
  // "Points" make a polyline, and four make a spline.
  const struct {
    const char* type;
    std::vector<D3DXVECTOR3> points;
    int kind;
    size_t corners;
  } cases[] = {
      {"Polyline", {{0, 0, 0}, {3, 4, 0}}, CPath::kPolyline, 2},
      {"Points", {{0, 0, 0}, {3, 4, 0}, {3, 8, 0}}, CPath::kPolyline, 3},
      {"Points", {{0, 0, 0}, {3, 4, 0}, {3, 8, 0}, {0, 9, 0}}, CPath::kSpline, 4},
      // N given as 2 is raised to 5: 2 * 2 + 15 + 5 points.
      {"FilletRect", {{0, 0, 0}, {10, 0, 0}, {2, 2, 0}}, CPath::kSpline, 24},
      {"FilletRect", {{0, 0, 0}, {3, 4, 0}, {1.5f, 8.7f, 0}}, CPath::kSpline, 37},
      {"FilletRect", {{5, 5, 1}, {2, 1, 1}, {1, 7, 9}, {100, 100, 100}}, CPath::kSpline, 32},
      {"PointsSurface", {{1, 1, 0}, {8, 1, 0}, {8, 8, 0}, {1, 1, 0}}, CPath::kSpline, 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = "P" + std::to_string(n++);
    // The points are added from the script, formatted with %g.
    for (const D3DXVECTOR3& p : c.points)
      ASSERT_EQ(Run(FormatString("Manager:AddCustomPathPoint(%g, %g, %g)", p.x, p.y, p.z)), "");
    LogMark mark;
    // Each build must log nothing and use up the waiting points.
    ASSERT_EQ(Run("Manager:BuildCustomPath('" + name + "', '" + c.type + "')"), "");
    EXPECT_EQ(mark.Since(), "") << name;
    CPath* path = Manager()->GetCustomPath(name);
    ASSERT_NE(path, nullptr) << name;
    EXPECT_TRUE(Manager()->GetCustomPathPoints().empty()) << name;
    EXPECT_EQ(path->GetKind(), c.kind) << name;
    std::vector<D3DXVECTOR3> corners;
    // Splines keep their corners in m_Spline, polylines as PolylinePoint entries.
    if (c.kind == CPath::kSpline)
      corners = path->m_Spline.m_cornerPoints;
    else
      for (const PolylinePoint& p : path->m_Polyline) corners.push_back(D3DXVECTOR3(p.x, p.y, p.z));
    if (c.corners) {
      EXPECT_EQ(corners.size(), c.corners) << name;
    }
    if (c.type == std::string("Polyline")) {
      EXPECT_FLOAT_EQ(path->GetLength(), 5.0f);
    }
    // A surface path has more than four corners and ends where it starts.
    if (c.type == std::string("PointsSurface")) {
      EXPECT_GT(corners.size(), 4u);
      EXPECT_EQ(corners.front(), corners.back()) << name;
    }
    if (c.type != std::string("FilletRect")) continue;
    // Each fillet loop closes on itself.
    EXPECT_EQ(corners.front(), corners.back()) << name;
    // The first two points are the centres, and the third point's x is the radius.
    const D3DXVECTOR3 a = c.points[0], b = c.points[1];
    const float radius = c.points[2].x;
    double area = 0.0;
    for (size_t i = 0; i < corners.size(); ++i) {
      const D3DXVECTOR3& p = corners[i];
      const D3DXVECTOR3& q = corners[(i + 1) % corners.size()];
      // The shoelace sum: twice the signed area, negative when the corners run clockwise with x to
      // the right and y up.
      area += double(p.x) * q.y - double(q.x) * p.y;
      // Planar distance to the segment A-B.
      const float dx = b.x - a.x, dy = b.y - a.y;
      // t projects the corner onto A-B, clamped to the segment, so the distance is to the nearest
      // point of the segment; it must equal the radius.
      const float t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
      EXPECT_NEAR(std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy), radius, 1e-4f) << name << " point " << i;
    }
    EXPECT_LT(area, 0.0) << name << " runs clockwise";
  }
}

// Build and rebuild by name and type, the loop flag and the length, and every refusal's message.
TEST_F(UnitsTest, CustomPathNamesTypesAndRefusals) {
  ASSERT_TRUE(StartUnits());
  auto points = [&](const char* list) { ASSERT_EQ(Run(list), ""); };
  points("Manager:AddCustomPathPoint(0, 0, 0) Manager:AddCustomPathPoint(3, 4, 0)");
  {
    LogMark mark;
    // Lower-case 'points' is an unknown type; the refusal keeps both waiting points.
    EXPECT_EQ(Run("Manager:BuildCustomPath('P', 'points')"), "");
    EXPECT_EQ(Plain(mark.Since()), "Error at function UnitManager::BuildCustomPath failed to build new path, bad path "
                                   "type.\n");
  }
  EXPECT_EQ(Manager()->GetCustomPathPoints().size(), 2u);
  EXPECT_EQ(Run("Manager:BuildCustomPath('P', 'Polyline')"), "");
  EXPECT_EQ(Eval("Manager:GetCustomPathLength('P')"), "5");
  // stored is the path object itself; the rebuild below must fill this same object.
  CPath* stored = Manager()->GetCustomPath("P");
  points("Manager:AddCustomPathPoint(0, 0, 0) Manager:AddCustomPathPoint(0, 2, 0)");
  {
    LogMark mark;
    // A taken name is refused, and the waiting points are dropped.
    EXPECT_EQ(Run("Manager:BuildCustomPath('P', 'Polyline')"), "");
    EXPECT_EQ(Plain(mark.Since()), "Error at function UnitManager::BuildCustomPath failed to build new path, path with "
                                   "name P already exist.\n");
    EXPECT_TRUE(Manager()->GetCustomPathPoints().empty());
  }
  points("Manager:AddCustomPathPoint(0, 0, 0) Manager:AddCustomPathPoint(0, 2, 0)");
  // The rebuild replaces the existing path's points in place: the same pointer, with the new
  // length of 2.
  EXPECT_EQ(Run("Manager:RebuildCustomPath('P', 'Polyline')"), "");
  EXPECT_EQ(Manager()->GetCustomPath("P"), stored);
  EXPECT_EQ(Eval("Manager:GetCustomPathLength('P')"), "2");
  EXPECT_EQ(Run("Manager:SetPathLoop('P', true) Manager:SetPathLoop('Nowhere', true)"), "");
  EXPECT_TRUE(stored->GetLoop());
  // Reversed points, and a rebuild of a missing name creates it.
  points("for i = 1, 3 do Manager:AddCustomPathPoint(i, 0, 0) end Manager:ReversePathPoints()");
  // Points 1, 2 and 3 reversed put (3, 0, 0) first.
  EXPECT_EQ(Manager()->GetCustomPathPoints().front(), D3DXVECTOR3(3, 0, 0));
  // A rebuild of an unknown name builds it; three points make a polyline that starts at x = 3.
  EXPECT_EQ(Run("Manager:RebuildCustomPath('Q', 'Points')"), "");
  ASSERT_NE(Manager()->GetCustomPath("Q"), nullptr);
  EXPECT_EQ(Manager()->GetCustomPath("Q")->m_Polyline.front().x, 3.0f);
  // A fillet loop needs three points and keeps fewer waiting.
  points("Manager:AddCustomPathPoint(0, 0, 0) Manager:AddCustomPathPoint(3, 4, 0)");
  {
    LogMark mark;
    // FilletRect needs three points: refused, with both waiting points kept and no path named F.
    EXPECT_EQ(Run("Manager:BuildCustomPath('F', 'FilletRect')"), "");
    EXPECT_EQ(Plain(mark.Since()), "Error at function UnitManager::BuildCustomPathFilletRect, failed to build path, "
                                   "number of points for fillet rect path must be 3.\n");
    EXPECT_EQ(Manager()->GetCustomPathPoints().size(), 2u);
    EXPECT_EQ(Manager()->GetCustomPath("F"), nullptr);
  }
  // A rebuild with an empty name uses up the waiting points; its log is not checked here.
  EXPECT_EQ(Run("Manager:RebuildCustomPath('', 'Points')"), "");
  EXPECT_TRUE(Manager()->GetCustomPathPoints().empty());

  // Per row: a manager call and its exact log text; an empty text means nothing may be logged.
  const struct {
    const char* call;
    const char* message;
  } cases[] = {
      {"AddCustomPathPoint(1, 2, {})", "Error at function UnitManager::AddCustomPathPoint bad parameter 3 expected number.\n"},
      {"AddCustomPathPoint(1, {}, 3)", "Error at function UnitManager::AddCustomPathPoint bad parameter 2 expected number.\n"},
      {"AddCustomPathPoint({}, 2, 3)", "Error at function UnitManager::AddCustomPathPoint bad parameter 1 expected number.\n"},
      {"BuildCustomPath('a', {})", "Error at function UnitManager::BuildCustomPath bad parameter 2, string expected. \n"},
      {"BuildCustomPath({}, 'Points')",
       "Error at function UnitManager::BuildCustomPath bad parameter 1, string expected. \n"},
      {"BuildCustomPath('', 'Points')",
       "Error at function UnitManager::BuildCustomPath failed to build new path, path name is empty string.\n"},
      {"BuildCustomPath('a', 'Points')",
       "Error at function UnitManager::BuildCustomPath failed to build new path, no added path points.\n"},
      {"RebuildCustomPath('a', {})",
       "Error at function UnitManager::RebuildCustomPath bad parameter 2, string expected. \n"},
      {"RebuildCustomPath({}, 'Points')",
       "Error at function UnitManager::RebuildCustomPath bad parameter 1, string expected. \n"},
      {"RebuildCustomPath('a', 'Points')",
       "Error at function UnitManager::RebuildCustomPath failed to build new path, no added path points.\n"},
      {"SetPathLoop('P', 1)", "Error at function UnitManager::SetPathLoop bad parameter 2, boolean expected. \n"},
      {"SetPathLoop({}, false)", "Error at function UnitManager::SetPathLoop bad parameter 1, string expected. \n"},
      {"GetCustomPathLength({})", "Error at function UnitManager::GetCustomPathLength bad parameter 1, string expected. \n"},
      {"GetCustomPathLength('Nowhere')", "Error at function UnitManager::GetCustomPathLength no path with name Nowhere\n"},
      {"AddNodesToCollectionByPosition('c', 1, 2, {}, 4)", ""},
      {"AddNodesToCollectionByBoundingBox({}, 'Walker')", ""},
      {"AddNodesToCollectionByBoundingBox('c', 'NoSuch')",
       "Error at UnitManager::AddNodesToCollectionByBoundingBox, no geom object with name NoSuch.\n"},
  };
  for (const auto& c : cases) {
    LogMark mark;
    EXPECT_EQ(Run(std::string("Manager:") + c.call), "") << c.call;
    EXPECT_EQ(Plain(mark.Since()), c.message) << c.call;
  }
  // None of the refusals touched P's loop flag.
  EXPECT_TRUE(stored->GetLoop());
  // An unknown name reads 0 once its message is logged.
  EXPECT_EQ(Eval("Manager:GetCustomPathLength('Nowhere')"), "0");
}

TEST_F(UnitsTest, NodeCollectionsFromTheScripts) {
  ASSERT_TRUE(StartUnits());
  WalkSurface& flat = Ground(walkfixture::Flat);
  Manager()->SetWalkSurface(&flat);
  // The nodes within 1.5 of (5, 5) join "Pond".
  EXPECT_EQ(Run("Manager:AddNodesToCollectionByPosition('Pond', 5, 5, 0, 1.5)"), "");
  NodeCollection* pond = flat.m_Net.GetCollection("Pond");
  ASSERT_NE(pond, nullptr);
  EXPECT_FALSE(pond->GetNodes().empty());
  for (NetNode* node : pond->GetNodes()) {
    const D3DXVECTOR3 offset = node->GetPosition() - D3DXVECTOR3(5, 5, 0);
    EXPECT_LE(D3DXVec3Length(&offset), 1.5f);
  }
  LogMark mark;
  EXPECT_EQ(Run("Manager:AddNodesToCollectionByBoundingBox('Box', 'Walker')"), "");
  EXPECT_EQ(Plain(mark.Since()), "NodeCollection::AddNodes(GeomObject* _pAreaBoundingBox) not implemented. \n");
  ASSERT_NE(flat.m_Net.GetCollection("Box"), nullptr);
  EXPECT_TRUE(flat.m_Net.GetCollection("Box")->GetNodes().empty());
}

// With the debug output on, the manager's update ends by drawing every stored custom path.
TEST_F(UnitsTest, CustomPathsDrawnWhileDebugOutputIsOn) {
  ASSERT_TRUE(StartUnits());
  ASSERT_EQ(Run("Manager:AddCustomPathPoint(0, 0, 0) Manager:AddCustomPathPoint(3, 4, 0) "
                "Manager:BuildCustomPath('P', 'Polyline')"),
            "");
  CDebugInfo* debug = CDebugInfo::GetInstance();
  ASSERT_NE(debug, nullptr);
  for (bool on : {false, true}) {
    // For each setting the lines are cleared and the manager updates once; world lines appear only
    // while the output is on.
    Manager()->SetOutputDebugInfo(on);
    debug->Clear();
    Manager()->Update(L());
    EXPECT_EQ(debug->GetWorldLines().m_vertices.empty(), !on) << on;
  }
  // Clears the shared singleton for later tests.
  debug->Clear();
}
