// The units' plain operations beside the script methods: the separate steps of the per-frame update
// and the accessors, the angle wrap, stopping, placing and evading, custom paths, queries and the
// animation set, each group over a table of answers.
#include "units_test_util.h"

#include "engine/scene/Camera.h"
#include "engine/scripting/Path.h"
#include "engine/scripting/Unit.h"
#include "engine/core/Geometry.h"

#include <crtrand.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace scripttest;

namespace {

using geometry_constants::kPi;

// The units fixture under this file's own suite name, so these tests share the same set-up helpers
// (StartUnits, Add, Run, Eval) as the other unit tests.
typedef UnitsTest UnitOperationsTest;

// The six scene planes, all passing everything until the test narrows one; put back afterwards.
class OpenPlanes {
public:
  // Writes through the camera's plane array by casting away its const, so the tests can steer
  // culling. Each plane (a, b, c, d) becomes (0, 0, 0, 1): at any point its value is 0·x + 0·y +
  // 0·z + 1 = 1, above zero, so no point falls outside any plane.
  OpenPlanes() : planes_(const_cast<D3DXPLANE*>(Camera::GetScenePlanes())) {
    for (int i = 0; i < 6; ++i) {
      saved_[i] = planes_[i];
      planes_[i] = D3DXPLANE(0, 0, 0, 1);
    }
  }
  // Puts back the six planes saved by the constructor, so later tests see the camera's own planes
  // again; the object has to live for as long as any plane is narrowed.
  ~OpenPlanes() {
    for (int i = 0; i < 6; ++i) planes_[i] = saved_[i];
  }
  // Everything with x above the bound is outside.
  void CutAbove(float x) { planes_[2] = D3DXPLANE(-1, 0, 0, x); }
  // CutAbove sets plane 2 to (-1, 0, 0, x), whose value at a point is x minus the point's x: with
  // x = 5 a point at 6 gives -1 and one at 4 gives 1, and the other five planes keep passing
  // everything. Open puts plane 2 back to the pass-all plane and leaves the saved copy untouched
  // for the destructor.
  void Open() { planes_[2] = D3DXPLANE(0, 0, 0, 1); }

private:
  // Points into the camera's own array; not owned here.
  D3DXPLANE* planes_;
  // The planes as they were before the constructor ran, restored by the destructor.
  D3DXPLANE saved_[6];
};

TEST_F(UnitOperationsTest, UpdateStepsOneByOneAndTheCachedCulling) {
  ASSERT_TRUE(StartUnits());
  CUnit* w = Add("Dummy_Walker", "Walker", "W");
  // The script defines a coroutine that adds one to the global N on each resume, gives the walker
  // two matrix animations, ties Walk's rate to the speed with reference 2 while the speed is 3,
  // and names Stand as the collision animation with -1 loops; an empty string from Run means the
  // script raised no error.
  ASSERT_EQ(Run("function Unit:Count() while true do N = (N or 0) + 1 coroutine.yield() end end\n"
                "W:AddCoroutine('Count')\n"
                "W:AddMatrixAnimation('Walk', 0, 30) W:AddMatrixAnimation('Stand', 0, 30)\n"
                "W:AddSpeedDependentAnimation('Walk', 2) W:SetSpeed(3)\n"
                "W:SetCollisionExternalAnimation('Stand', -1, 0, true, false)"),
            "");

  // Coroutines: one resume each call.
  w->UpdateCoroutines(L());
  // Each UpdateCoroutines call resumes Count once: the first resume sets N to 1 and yields, the
  // second sets it to 2, so N reads "2".
  w->UpdateCoroutines(L());
  EXPECT_EQ(Eval("N"), "2");

  // Culling: the cached answer while culling is on, a fresh one while it is off.
  OpenPlanes planes;
  // Ten left of the root's world x: CutAbove with this bound puts the unit's position, and with it
  // the unit, outside plane 2.
  const float leftOfUnit = w->m_pRootDummy->GetWorldMatrix()._41 - 10.0f;
  struct {
    // Per row: culling on or off, whether plane 2 cuts before the step, whether
    // ApplyFrustumCulling runs, and whether plane 2 cuts after it; then the expected cached answer
    // and visibility. Row one, off with a cut after the step, gives false because the planes are
    // tested as they are now. Row three, on with a cut before the step, gives false and hidden
    // even though the planes open again afterwards.
    bool culling, cutBeforeStep, stepRuns, cutAfterStep;
    bool cached, visible;
  } const cases[] = {
      {false, false, false, true, false, true},  // off: the planes now
      {false, true, false, false, true, true},
      {true, true, true, false, false, false},   // on: what the step found
      {true, false, true, true, true, true},
      {true, true, false, false, true, true},    // on, no step: the last answer (in)
  };
  for (const auto& c : cases) {
    // Every row starts from the same state: culling off, the stored answer forced to "in", then
    // the row's setting. The last row relies on this, because without a step it can only read back
    // that forced true.
    w->SetUsageFrustumCulling(false);
    w->m_bInFrustum = true;
    w->SetUsageFrustumCulling(c.culling);
    // The conditional is used only for its side effect: it either narrows plane 2 to just left of
    // the unit or opens it.
    c.cutBeforeStep ? planes.CutAbove(leftOfUnit) : planes.Open();
    // Only this step stores a fresh answer and hides or shows the geometry.
    if (c.stepRuns) w->ApplyFrustumCulling();
    // Changing the planes after the step separates the cached answer from a fresh test. With
    // culling on, the answer must not follow this change.
    c.cutAfterStep ? planes.CutAbove(leftOfUnit) : planes.Open();
    EXPECT_EQ(w->IsInFrustumCached(), c.cached) << c.culling << c.cutBeforeStep << c.stepRuns;
    EXPECT_EQ(w->m_pGeomObject->IsVisible(), c.visible) << c.culling << c.cutBeforeStep << c.stepRuns;
  }
  // Leaves culling off and plane 2 open so the later steps of this test do not depend on the last
  // row; the OpenPlanes destructor restores all six planes when the test ends.
  w->SetUsageFrustumCulling(false);
  planes.Open();

  // The hierarchy step poses the root at once.
  D3DXMATRIX moved;
  // Moves the root 7 along x in its local matrix only.
  D3DXMatrixTranslation(&moved, 7, 0, 0);
  w->m_pRootDummy->SetLocalMatrix(moved);
  // This step recomputes the world matrices from the local ones, so the world x reads exactly 7
  // without running a frame.
  w->UpdateSoftwareSkinnedHierarchy();
  EXPECT_EQ(w->m_pRootDummy->GetWorldMatrix()._41, 7.0f);

  // Speed-dependent rates and the collision animation.
  w->UpdateSpeedDependentAnimations();
  // 1.5 is the speed 3 divided by the reference speed 2 set by the script.
  EXPECT_FLOAT_EQ(w->GetAnimationSpeed("Walk"), 1.5f);
  // Naming the collision animation does not start it: Stand stays idle until the collision step
  // sees a collision.
  EXPECT_FALSE(w->GetAnimationController()->IsAnimationStarted("Stand"));
  // With the collision flag set by hand, one UpdateCollisionAnimation call is enough to start
  // Stand.
  w->m_bInCollision = true;
  w->UpdateCollisionAnimation();
  EXPECT_TRUE(w->GetAnimationController()->IsAnimationStarted("Stand"));
}

TEST_F(UnitOperationsTest, AccessorsHandOutCopiesAndThePriority) {
  ASSERT_TRUE(StartUnits());
  CUnit* u = Add("Dummy_Man", "Man", "U");
  u->ForceSetPosition(D3DXVECTOR3(1, 2, 0));
  D3DXVECTOR3 position = u->GetPosition();
  D3DXVECTOR3 heading = u->GetDirection();
  // Writing to the returned vectors must not reach the unit; its position still reads (1, 2, 0)
  // afterwards.
  position.x = 50;
  heading.x = 50;
  EXPECT_NE(u->m_vPosition, position);
  EXPECT_NE(u->m_vDirection, heading);
  EXPECT_EQ(u->m_vPosition, D3DXVECTOR3(1, 2, 0));
  // A new unit's priority is 1, and SetPriority writes the field directly.
  EXPECT_EQ(u->GetPriority(), 1);
  u->SetPriority(9);
  EXPECT_EQ(u->m_nPriority, 9);
  // The script gives angles in degrees: 90 for the rotation speed and for the user yaw is stored
  // as pi/2 radians, as the table below expects, and 'Manual' is stored as acceleration type 2.
  EXPECT_EQ(Run("U:SetRotationSpeed(90) U:SetScale(2) U:SetUserAngleY(90) U:SetPathLoop(true)\n"
                "U:SetAccelerationType('Manual') U:SetDestSpeed(4) U:PushLowerPriorityFromPath(true)"),
            "");
  // The values are read when the array is built, after the script has run. Flags and enums are
  // cast to float so one EXPECT_NEAR covers every row, with true as 1. State 1, speed 10 and box
  // scale 1 are a new unit's values, which the script leaves alone.
  const struct {
    const char* what;
    float value, expected;
  } cases[] = {
      {"rotation speed", u->GetRotationSpeed(), kPi / 2},
      {"scale", u->GetScale(), 2},
      {"user yaw", u->GetUserAngles().y, kPi / 2},
      {"path loop", float(u->IsPathLoop()), 1},
      {"acceleration type", float(u->GetAccelerationType()), 2},
      {"destination speed", u->GetDestSpeed(), 4},
      {"push switch", float(u->IsPushingLowerPriority()), 1},
      {"state", float(u->GetState()), 1},
      {"speed", u->GetSpeed(), 10},
      {"box scale", u->GetBoundingBoxScale(), 1},
  };
  // The 1e-5 tolerance absorbs the rounding of the degree-to-radian conversion.
  for (const auto& c : cases) EXPECT_NEAR(c.value, c.expected, 1e-5f) << c.what;
  // Unlike the position and direction, GetPath hands out the member itself, as the address
  // comparison shows.
  EXPECT_EQ(u->GetLuaRef(), u->m_nLuaRef);
  EXPECT_EQ(&u->GetPath(), &u->m_Path);
}

// WrapAngle brings a finite angle into [-pi, pi] by whole turns. 1.5 pi loses one turn to -0.5 pi,
// 6.5 pi loses three to 0.5 pi and -8.25 pi gains four to -0.25 pi, while pi and -pi stay as they
// are.
TEST(UnitAngleTest, WrapIntoPlusMinusPiByWholeTurns) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float angle, expected;
  } cases[] = {
      {0.0f, 0.0f},         {kPi, kPi},           {-kPi, -kPi},         {1.5f * kPi, -0.5f * kPi},
      {-1.5f * kPi, 0.5f * kPi}, {6.5f * kPi, 0.5f * kPi}, {-8.25f * kPi, -0.25f * kPi},
  };
  // 2e-5 allows for the float rounding of these multiples of pi.
  for (const auto& c : cases) EXPECT_NEAR(CUnit::WrapAngle(c.angle), c.expected, 2e-5f) << c.angle;
  // A huge angle ends inside in one step; what is not finite stays as it is.
  EXPECT_EQ(CUnit::WrapAngle(inf), inf);
  // At 1e30 the spacing of floats is far wider than a turn of 2 pi, so only the range is checked,
  // not a value.
  const float huge = CUnit::WrapAngle(1e30f);
  EXPECT_TRUE(huge >= -kPi && huge <= kPi) << huge;
  EXPECT_TRUE(std::isnan(CUnit::WrapAngle(std::nanf(""))));
}

TEST_F(UnitOperationsTest, StopPlaceIfFreeAndEvading) {
  ASSERT_TRUE(StartUnits());
  const std::vector<CUnit*> units = ThreeUnits(1.0f);
  CUnit *a = units[0], *b = units[1], *c = units[2];

  // Stop and the speed before it, also after a slow-down.
  const struct {
    // Per row: whether SlowDown(0.5) runs before Stop, then the speed after Stop, the speed
    // remembered from before, and the speed after RestoreSpeed. Both rows remember 6. With the
    // slow-down the speed is 3 when Stop runs, so the remembered value is the one from before the
    // slow-down.
    bool slowFirst;
    float stopped, before, restored;
  } stops[] = {{false, 0, 6, 6}, {true, 0, 6, 6}};
  for (const auto& s : stops) {
    a->m_fSpeed = 6.0f;
    if (s.slowFirst) a->SlowDown(0.5f);
    a->Stop();
    EXPECT_EQ(a->m_fSpeed, s.stopped) << s.slowFirst;
    EXPECT_EQ(a->GetSpeedBeforeSlowDown(), s.before) << s.slowFirst;
    a->RestoreSpeed();
    EXPECT_EQ(a->m_fSpeed, s.restored) << s.slowFirst;
    EXPECT_EQ(a->GetSpeedBeforeSlowDown(), s.restored) << s.slowFirst;
  }

  // A stands at the origin facing +x, B at 5 is the obstacle, and C, far off at 50, is the unit
  // PlaceIfFree moves.
  a->ForceSetPosition(D3DXVECTOR3(0, 0, 0));
  a->m_vDirection = D3DXVECTOR3(1, 0, 0);
  b->ForceSetPosition(D3DXVECTOR3(5, 0, 0));
  c->ForceSetPosition(D3DXVECTOR3(50, 0, 0));
  // Per row: a point and whether C may be placed there. 4.5 lies half a unit from B and is
  // refused; 20 is clear.
  const struct {
    D3DXVECTOR3 point;
    bool placed;
  } places[] = {{D3DXVECTOR3(4.5f, 0, 0), false}, {D3DXVECTOR3(20, 0, 0), true}};  // B stands at 5
  for (const auto& p : places) {
    // State 2 and path position 3 are set before each row, so a success can be seen resetting them
    // and a refusal leaving them.
    c->m_nState = 2;
    c->m_fPathPosition = 3.0f;
    // Read before the call: a successful placement makes the unit wait until 0.5 s after this
    // time.
    const float now = c->Now();
    EXPECT_EQ(c->PlaceIfFree(p.point), p.placed) << p.point.x;
    EXPECT_EQ(c->m_vPosition, p.placed ? p.point : D3DXVECTOR3(50, 0, 0)) << p.point.x;
    EXPECT_EQ(c->m_nState, p.placed ? 1 : 2) << p.point.x;
    if (p.placed) {
      EXPECT_FLOAT_EQ(c->m_fWaitUntil, now + 0.5f);
      EXPECT_EQ(c->m_fPathPosition, 0.0f);
      // An x of FLT_MAX on the destination marks that no destination is held.
      EXPECT_EQ(c->m_vDestination.x, FLT_MAX);
    }
  }

  // Evading: an arc round B (on the side it lies: dead ahead is side 1) or round a point on the side
  // given; a unit where the arc starts makes the detour unusable and the unit stuck.
  srand(1);
  // Per row: EvadeUnit(B) or EvadePoint(B's position, side), the side expected afterwards, where C
  // stands, and whether the detour is usable. In the third row C stands at -0.05, just behind A
  // where the arc starts, so the detour is unusable.
  const struct {
    bool aroundUnit;
    int side;
    D3DXVECTOR3 blocker;
    bool usable;
  } evasions[] = {{true, 1, D3DXVECTOR3(50, 0, 0), true},
                  {false, 2, D3DXVECTOR3(50, 0, 0), true},
                  {true, 1, D3DXVECTOR3(-0.05f, 0, 0), false}};
  for (const auto& e : evasions) {
    // A is put back at the origin, facing +x, in state 1 and out of collision before each row,
    // because the previous row changed all four.
    a->ForceSetPosition(D3DXVECTOR3(0, 0, 0));
    a->m_vDirection = D3DXVECTOR3(1, 0, 0);
    a->m_nState = 1;
    a->m_bInCollision = false;
    c->ForceSetPosition(e.blocker);
    const bool usable = e.aroundUnit ? a->EvadeUnit(b) : a->EvadePoint(b->m_vPosition, e.side);
    EXPECT_EQ(usable, e.usable) << e.aroundUnit << e.side;
    // In every row, usable or not, A ends in state 2 on an arc centred on B, at path position 0
    // with resolve time left. Only the collision flag tells the unusable detour apart.
    EXPECT_EQ(a->m_nState, 2);
    EXPECT_EQ(a->GetResolveSide(), e.side);
    EXPECT_EQ(a->m_Path.GetKind(), CPath::kArc);
    EXPECT_EQ(a->m_Path.m_vArcCentre, b->m_vPosition);
    EXPECT_EQ(a->m_bInCollision, !e.usable);
    EXPECT_EQ(a->m_fPathPosition, 0.0f);
    EXPECT_GT(a->m_fResolveTimeLeft, 0.0f);
  }
  // A unit cannot evade itself, and a null unit gives false as well.
  EXPECT_FALSE(a->EvadeUnit(a));
  EXPECT_FALSE(a->EvadeUnit(nullptr));
}

TEST_F(UnitOperationsTest, CustomPathOperationsOfTheManagerAndTheUnit) {
  ASSERT_TRUE(StartUnits());
  CUnit* u = Add("Dummy_Man", "Man", "U");
  UnitManager* m = Manager();
  // Two points wait in the manager; reversing them makes (3, 4) the first.
  m->AddCustomPathPoint(D3DXVECTOR3(0, 0, 0));
  m->AddCustomPathPoint(D3DXVECTOR3(3, 4, 0));
  m->ReversePathPoints();
  EXPECT_EQ(m->GetCustomPathPoints().front(), D3DXVECTOR3(3, 4, 0));
  // Per row: a step on the path "Line", its result, and the length of "Line" afterwards. The
  // refused second build must drop its waiting point (9, 9, 9). The rebuild then has only its own
  // three points, 0 to 10 along x, for a length of 10.
  const struct {
    const char* step;
    bool result;
    float length;  // of "Line" afterwards
  } cases[] = {
      {"build", true, 5},            // the two points
      {"build again", false, 5},     // a taken name: refused, the waiting point dropped
      {"rebuild", true, 10},         // three points, rebuilt in place
      {"bad type", false, 10},       // the path stays
  };
  for (const auto& c : cases) {
    const std::string step = c.step;
    bool result = false;
    // The step names choose the calls. The rows run in the table's order because each depends on
    // the path left by the one before.
    if (step == "build") {
      result = m->BuildCustomPath("Line", "Polyline");
    } else if (step == "build again") {
      m->AddCustomPathPoint(D3DXVECTOR3(9, 9, 9));
      result = m->BuildCustomPath("Line", "Polyline");
    } else if (step == "rebuild") {
      for (float x : {0.0f, 5.0f, 10.0f}) m->AddCustomPathPoint(D3DXVECTOR3(x, 0, 0));
      result = m->RebuildCustomPath("Line", "Polyline");
    } else {
      m->AddCustomPathPoint(D3DXVECTOR3(1, 1, 1));
      // Type names are matched with their case: "polyline" is refused and the path keeps its
      // length of 10.
      result = m->RebuildCustomPath("Line", "polyline");
    }
    EXPECT_EQ(result, c.result) << step;
    EXPECT_FLOAT_EQ(m->GetCustomPathLength("Line"), c.length) << step;
  }
  // A new path does not loop. SetPathLoop sets the flag on the stored path, and an unknown name
  // changes nothing.
  EXPECT_FALSE(m->GetCustomPath("Line")->GetLoop());
  m->SetPathLoop("Line", true);
  EXPECT_TRUE(m->GetCustomPath("Line")->GetLoop());
  m->SetPathLoop("Nowhere", true);  // nothing to set

  // The unit takes a copy.
  EXPECT_FALSE(u->SetCustomPath("Nowhere"));
  EXPECT_EQ(u->GetPathLength(), 0.0f);
  // Set by hand so the test can see SetCustomPath clear it.
  u->m_bArrived = true;
  EXPECT_TRUE(u->SetCustomPath("Line"));
  EXPECT_FALSE(u->m_bArrived);
  // The unit's path has the stored path's length of 10 and the loop flag that was set on the
  // stored path before the copy.
  EXPECT_FLOAT_EQ(u->GetPathLength(), 10.0f);
  EXPECT_TRUE(u->IsPathLoop());
}

TEST_F(UnitOperationsTest, QueriesOfTheUnitAndTheManager) {
  ASSERT_TRUE(StartUnits());
  CUnit* a = Add("Dummy_Man", "Man", "A");
  CUnit* b = Add("Dummy_Woman", "Woman", "B");
  CUnit* c = Add("Dummy_Kid", "Kid", "C");
  a->ForceSetPosition(D3DXVECTOR3(0, 0, 0));
  a->m_vDirection = D3DXVECTOR3(1, 0, 0);
  c->ForceSetPosition(D3DXVECTOR3(40, 0, 0));

  // Field of view (pi/2 by default) and the nearest unit, with B placed round A.
  const struct {
    // Per row: B's bearing from A in degrees, its distance, whether B is in A's view, and the unit
    // nearest to A. A faces +x, so 45 degrees lies on the edge of the default view and counts as
    // inside, while 46 is outside. In the last row B stands 45 ahead and C, at 40, is nearer.
    float degrees, distance;
    bool inView;
    CUnit* nearestToA;
  } views[] = {{45, 5, true, b}, {46, 5, false, b}, {0, 45, true, c}};
  for (const auto& v : views) {
    const float r = v.degrees * kPi / 180;
    b->ForceSetPosition(D3DXVECTOR3(std::cos(r), std::sin(r), 0) * v.distance);
    EXPECT_EQ(a->IsInFOV(*b), v.inView) << v.degrees;
    // The manager's query and the unit's own must name the same unit.
    EXPECT_EQ(Manager()->GetNearestUnit(a), v.nearestToA) << v.degrees;
    EXPECT_EQ(a->GetNearestUnit(), v.nearestToA) << v.degrees;
  }
  // A unit never counts as inside its own view.
  EXPECT_FALSE(a->IsInFOV(*a));

  EXPECT_EQ(a->GetGeomObjectName(), "Man");
  EXPECT_EQ(a->GetRootDummyName(), "Dummy_Man");
  EXPECT_EQ(a->GetVariable("mood"), nullptr);
  // A second SetVariable on the same name replaces the value. GetVariable hands out a pointer,
  // null for an unknown name.
  a->SetVariable("mood", "calm");
  a->SetVariable("mood", "glad");
  ASSERT_NE(a->GetVariable("mood"), nullptr);
  EXPECT_EQ(*a->GetVariable("mood"), "glad");

  // Random positions: (0, 0, 0) without a netted surface, then ring and collection nodes on a ground.
  const D3DXVECTOR3 zero(0, 0, 0);
  // Without a walk surface each random query answers with the zero vector.
  EXPECT_EQ(a->GetRandomSurfacePosition(), zero);
  EXPECT_EQ(a->GetRandomSurfacePositionEx(D3DXVECTOR3(5, 5, 0), 1, 2), zero);
  EXPECT_EQ(Manager()->GetRandomCollectionPosition("Hill"), zero);
  // From here on the manager and all three units share the flat ground, and "Hill" holds the nodes
  // within 1.1 of (9, 9).
  WalkSurface& flat = Ground(walkfixture::Flat);
  for (CUnit* u : {a, b, c}) u->SetWalkSurface(&flat);
  Manager()->SetWalkSurface(&flat);
  flat.m_Net.AddNodesToCollection("Hill", D3DXVECTOR3(9, 9, 0), 1.1f);
  srand(3);
  // The draws are made while the array is initialised, in its order, right after srand(3); each
  // row gives the bounds of its distance from (5, 5). A ring of 100 to 200 lies beyond the ground,
  // so that query falls back to any free node.
  const struct {
    const char* what;
    D3DXVECTOR3 point;
    float minimum, maximum;  // distance from (5, 5)
  } draws[] = {
      {"ring", a->GetRandomSurfacePositionEx(D3DXVECTOR3(5, 5, 0), 2, 3), 2, 3},
      {"ring past the ground: any free node", a->GetRandomSurfacePositionEx(D3DXVECTOR3(5, 5, 0), 100, 200), 0, 8},
      {"free node", a->GetRandomSurfacePosition(), 0, 8},
      {"collection", Manager()->GetRandomCollectionPosition("Hill"), 5, 6.5f},
  };
  for (const auto& d : draws) {
    const float distance = std::hypot(d.point.x - 5, d.point.y - 5);
    EXPECT_GE(distance, d.minimum - 1e-4f) << d.what;
    EXPECT_LE(distance, d.maximum + 1e-4f) << d.what;
    // The zero vector is the failure answer, so no successful draw may give it.
    EXPECT_NE(d.point, zero) << d.what;
  }
  // An unknown collection answers zero as well.
  EXPECT_EQ(Manager()->GetRandomCollectionPosition("Valley"), zero);
}

TEST_F(UnitOperationsTest, AnimationSetAndSpeedOperations) {
  ASSERT_TRUE(StartUnits());
  CUnit* w = Add("Dummy_Walker", "Walker", "W");
  ASSERT_EQ(Run("W:AddMatrixAnimation('A', 0, 30) W:AddMatrixAnimation('B', 0, 15)"), "");
  // Switched on by hand so the test can see SetUseAnimationSet(true) switch it off.
  w->m_bEnableCollisionExternalAnimation = true;
  // Per row: the name added, the result, the set's size, and GetNumAnimationsInSetName("A").
  // "None" has no animation in the controller and is refused. Adding A a second time grows the set
  // to 3 while the count for A stays at 1.
  const struct {
    const char* name;
    bool added;
    size_t count, countOfA;
  } adds[] = {{"A", true, 1, 1}, {"B", true, 2, 1}, {"None", false, 2, 1}, {"A", true, 3, 1}};
  for (const auto& a : adds) {
    EXPECT_EQ(w->AddAnimationToSet(a.name), a.added) << a.name;
    EXPECT_EQ(w->GetNumAnimationsInSet(), a.count) << a.name;
    EXPECT_EQ(w->GetNumAnimationsInSetName("A"), a.countOfA) << a.name;
  }
  EXPECT_EQ(w->GetNumAnimationsInSetName("B"), 0u);  // B is not the current one
  // Moves to the set's next entry, B, which now counts 1 for its name.
  w->NextSetAnimation();
  EXPECT_EQ(w->GetNumAnimationsInSetName("B"), 1u);
  w->SetAnimationSetLoop(true);
  EXPECT_TRUE(w->m_bAnimationSetLoop);
  EXPECT_EQ(w->GetCurrentSetAnimation(), "B");  // the first of what is left
  // Turning the set on switches the collision animation off, and turning the set off again does
  // not switch it back on.
  w->SetUseAnimationSet(true);
  EXPECT_TRUE(w->m_bUseAnimationSet);
  EXPECT_FALSE(w->m_bEnableCollisionExternalAnimation);
  w->SetUseAnimationSet(false);
  EXPECT_FALSE(w->m_bEnableCollisionExternalAnimation);

  // Per row: the name, the reference speed given, the result, the number of entries, and entry 0's
  // reference speed. 0.0005 is stored as 0.001, and a second call for A replaces its entry with 4.
  // 0 and an unknown name are refused. B adds a second entry, so entry 0 stays A's 4.
  const struct {
    const char* name;
    float reference;
    bool added;
    size_t entries;
    float stored;
  } rates[] = {{"A", 0.0005f, true, 1, 0.001f},
               {"A", 4.0f, true, 1, 4.0f},  // replaced, not added
               {"A", 0.0f, false, 1, 4.0f},
               {"None", 2.0f, false, 1, 4.0f},
               {"B", 2.0f, true, 2, 4.0f}};
  for (const auto& r : rates) {
    EXPECT_EQ(w->AddSpeedDependentAnimation(r.name, r.reference), r.added) << r.name << r.reference;
    // ASSERT because the next line indexes entry 0.
    ASSERT_EQ(w->m_SpeedDependentAnimations.size(), r.entries) << r.name << r.reference;
    EXPECT_FLOAT_EQ(w->m_SpeedDependentAnimations[0].referenceSpeed, r.stored) << r.name << r.reference;
  }
  // The unit reads rates from its controller; a name the controller does not know reads 0.
  w->GetAnimationController()->SetAnimationSpeed("B", 2.5f);
  EXPECT_FLOAT_EQ(w->GetAnimationSpeed("B"), 2.5f);
  EXPECT_EQ(w->GetAnimationSpeed("None"), 0.0f);

  // A name without set parameters gives (0, 0); AddSetAnimationParameters stores the pair as
  // floats.
  EXPECT_EQ(w->GetSetAnimationParameters("A"), std::make_pair(0.0f, 0.0f));
  w->AddSetAnimationParameters("A", 2, 6);
  EXPECT_EQ(w->GetSetAnimationParameters("A"), std::make_pair(2.0f, 6.0f));
}

}  // namespace
