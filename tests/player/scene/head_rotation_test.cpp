// Head rotation modifiers over plain nodes: cones, axis conventions, the target choice across the three
// groups, camera tracking, the applied rotation and the tuning keys.
#include "player/scene/HeadRotationModifier.h"

#include "engine/core/Timer.h"
#include "engine/scene/GeomObject.h"
#include "engine/tuning/TuningControl.h"
#include "tests/player/scene/tuning_change.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

// Returns 111, the same definition the other player test programs in this set give.
WORD GetTranslationResourceId() { return 111; }

namespace {

// A visible node at a world position.
std::unique_ptr<GeomObject> NodeAt(const char* name, float x, float y, float z) {
  // The node is built from its name alone. The translation matrix puts (x, y, z) in the matrix's
  // fourth row, which is where its world position is read from (_41, _42, _43).
  std::unique_ptr<GeomObject> node(new GeomObject(name));
  D3DXMATRIX m;
  D3DXMatrixTranslation(&m, x, y, z);
  node->SetWorldMatrix(m);
  return node;
}

// Both vectors are normalised, and the dot product is clamped to [-1, 1] before acos, because
// rounding can push it just past 1 and acos would then give NaN. Dividing by pi/180 turns radians
// into degrees: for example, (1, 1, 0) against (1, 0, 0) gives a dot of 0.7071 and 45 degrees.
float AngleDegrees(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  D3DXVECTOR3 na, nb;
  D3DXVec3Normalize(&na, &a);
  D3DXVec3Normalize(&nb, &b);
  return std::acos(std::max(-1.0f, std::min(1.0f, D3DXVec3Dot(&na, &nb)))) / 0.017453292f;
}

}  // namespace

// The cone runs along +X from the origin with a 60 degree limit and distances from 2 to 20. Both
// distance ends count as inside, while 1.99 and 20.01 fall outside. (5, 10, 0) is atan(2), about
// 63.4 degrees, off the axis.
TEST(HeadRotation, IsInConeBoundsAreInclusive) {
  const D3DXVECTOR3 origin(0, 0, 0), forward(1, 0, 0);
  const struct {
    D3DXVECTOR3 point;
    bool inside;
  } cases[] = {
      {{2, 0, 0}, true},    {{20, 0, 0}, true},  {{1.99f, 0, 0}, false}, {{20.01f, 0, 0}, false},
      {{5, 5, 0}, true},    // 45 degrees inside a 60 degree cone
      {{5, 10, 0}, false},  // 63 degrees
      {{-5, 0, 0}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsInCone(c.point, origin, forward, 60.0f, 2.0f, 20.0f), c.inside) << c.point.x << "," << c.point.y;
}

// Each case picks 20 looks, with a reference dummy whose up is Z or with the bone itself whose up
// is Y. The bounds checked are the defaults: an 80 degree horizontal limit, a look point 100 away,
// and a look time from 3 to 5 seconds.
TEST(HeadRotation, RandomLooksStayWithinLimitsInBothAxisConventions) {
  // A reference object turns about its local Z (up); the bone itself about its local Y.
  std::unique_ptr<GeomObject> bone = NodeAt("Neck", 0, 0, 0);
  std::unique_ptr<GeomObject> dummy = NodeAt("Neck_viewdirection_dummy", 0, 0, 0);
  const struct {
    Object* reference;
    int upAxis;
  } cases[] = {{dummy.get(), 2}, {nullptr, 1}};
  for (const auto& c : cases) {
    HeadRotationModifier modifier(c.reference);
    // A vertical limit of 0 means the up component of every look must stay at 0 in both
    // conventions.
    modifier.m_fVertAngleLimit = 0.0f;
    // Seeding rand makes the 20 picks repeat from run to run.
    srand(1);
    for (int pick = 0; pick < 20; ++pick) {
      modifier.PickNewLook(modifier.GetReferenceObject(bone.get()));
      const D3DXVECTOR3 look = modifier.GetLookTarget();
      const float up = c.upAxis == 2 ? look.z : look.y;
      EXPECT_NEAR(up, 0.0f, 1e-3f) << "no vertical turn";
      EXPECT_NEAR(D3DXVec3Length(&look), 100.0f, 1e-3f);
      EXPECT_LE(AngleDegrees(look, D3DXVECTOR3(1, 0, 0)), 80.01f);
      EXPECT_GE(modifier.m_LookClock.GetTime(), 3.0);
      EXPECT_LE(modifier.m_LookClock.GetTime(), 5.0);
    }
  }
}

TEST(HeadRotation, LookRotationIdentityNearTheOriginAndLimitsBehind) {
  std::unique_ptr<GeomObject> head = NodeAt("Head", 5, 0, 0);
  HeadRotationModifier modifier(nullptr);
  bool out = true;
  // The squared length is 0.03 * 0.03 = 0.0009, below the 0.001 threshold, so the rotation is
  // expected to be the identity (w = 1) and not out of limits.
  modifier.m_vLookPoint = D3DXVECTOR3(0.03f, 0.0f, 0.0f);  // squared length below 0.001
  D3DXQUATERNION q = modifier.ComputeLookRotation(head.get(), out);
  EXPECT_FALSE(out);
  EXPECT_EQ(q.w, 1.0f);
  // With the head at x = 5, the point at x = -10 lies 15 behind it, so it is expected to be
  // reported as out of limits.
  modifier.m_vLookPoint = D3DXVECTOR3(-10.0f, 0.5f, 0.0f);  // behind the head
  modifier.ComputeLookRotation(head.get(), out);
  EXPECT_TRUE(out);
  // Relative to the head this point is 10 ahead and 3 up: atan(0.3) is about 16.7 degrees. Half
  // that angle has a sine of about 0.145, which clears the 0.1 bound on q.y.
  modifier.m_vLookPoint = D3DXVECTOR3(15.0f, 0.0f, 3.0f);  // ahead, turned up (about Y) within limits
  q = modifier.ComputeLookRotation(head.get(), out);
  EXPECT_FALSE(out);
  EXPECT_GT(std::fabs(q.y), 0.1f);
}

// The head is at the origin, and High, Low and Regular sit at 5, 6 and 7, all within the default 2
// to 20 target distance. Near at 1 is too close, and Hidden is invisible, so neither may ever be
// chosen.
TEST(HeadRotation, TargetChoiceGoesHighThenLowByChanceThenRegular) {
  std::unique_ptr<GeomObject> head = NodeAt("Head", 0, 0, 0);
  std::unique_ptr<GeomObject> high = NodeAt("High", 5, 0, 0), low = NodeAt("Low", 6, 0, 0),
                              regular = NodeAt("Regular", 7, 0, 0), near = NodeAt("Near", 1, 0, 0),
                              hidden = NodeAt("Hidden", 8, 0, 0);
  hidden->m_bVisible = false;
  const struct {
    bool withHigh;
    float lowProbability;
    GeomObject* chosen;
  } cases[] = {
      {true, 1.0f, high.get()},      // the high-priority group first
      {false, 1.0f, low.get()},      // then the low-priority group whenever rand01 > 0
      {false, 0.0f, regular.get()},  // never at 0: the regular group
  };
  for (const auto& c : cases) {
    TargetedHeadRotationModifier modifier(nullptr);
    TuningControl tuning;
    modifier.RegisterTuning(tuning, "HeadRotation");
    // This sets only the probability value and its linked fields, so each case controls whether
    // the low-priority group is taken.
    ChangeLinksOnly(tuning, "HeadRotation.LowPriorityGroupProbability", c.lowProbability);
    // Group 0 holds the high-priority target and group 2 the low-priority one. Targets added
    // without a group are the regular ones, as the expected choices show.
    if (c.withHigh) modifier.AddTarget(high.get(), 0);
    modifier.AddTarget(low.get(), 2);
    modifier.AddTarget(near.get());    // closer than TargetMinDistance
    modifier.AddTarget(hidden.get());  // not visible
    modifier.AddTarget(regular.get());
    // With the same seed, all five picks are expected to land on the same target and to set a
    // positive look time.
    srand(1);
    for (int pick = 0; pick < 5; ++pick) {
      modifier.PickNewLook(head.get());
      EXPECT_EQ(modifier.m_pCurrentTarget, c.chosen) << c.chosen->GetName();
      EXPECT_GT(modifier.m_LookClock.GetTime(), 0.0);
    }
  }

  // No qualifying target: the clock stays below 0 and the head looks straight ahead.
  TargetedHeadRotationModifier lonely(nullptr);
  lonely.AddTarget(near.get());
  // The clock is set below 0 first, so the test can see that a pick with no qualifying target
  // leaves it negative.
  lonely.m_LookClock.SetTime(-1.0f);
  lonely.PickNewLook(head.get());
  EXPECT_EQ(lonely.m_pCurrentTarget, nullptr);
  EXPECT_LT(lonely.m_LookClock.GetTime(), 0.0);
  EXPECT_EQ(lonely.GetLookTarget(), D3DXVECTOR3(0, 0, 0));
}

TEST(HeadRotation, CameraTrackingAndTheAppliedTurn) {
  std::unique_ptr<GeomObject> head = NodeAt("Head", 0, 0, 0), camera = NodeAt("Camera", 10, 0, 0),
                              other = NodeAt("Other", 0, 0, 10);
  CameraAwareTargetedHeadRotationModifier modifier(nullptr);
  // A tracking probability of 1 would make every pick track the camera, but only once a camera is
  // set.
  modifier.m_fCameraTrackingProbability = 1.0f;
  modifier.AddTarget(other.get());
  srand(1);
  modifier.PickNewLook(head.get());
  EXPECT_FALSE(modifier.m_bTrackingCamera) << "without a camera the camera keys do nothing";
  modifier.SetCamera(camera.get());
  modifier.PickNewLook(head.get());
  EXPECT_TRUE(modifier.m_bTrackingCamera);
  EXPECT_EQ(modifier.GetLookTarget(), D3DXVECTOR3(10, 0, 0));

  // The turn towards a target off to the side, about the node's own position, smoothed per frame.
  std::unique_ptr<GeomObject> neck = NodeAt("Neck", 1, 2, 3);
  // Marked static, so the test can see that Apply clears the mark after moving the node.
  neck->SetStatic(true);
  modifier.StopCameraTracking();
  modifier.m_pCurrentTarget = nullptr;
  modifier.m_vLookPoint = D3DXVECTOR3(0, 0, 0);
  modifier.SetCamera(NodeAt("Side", 1, 12, 3).release());
  modifier.StartCameraTracking();
  // With a factor of 1, the expected result is the whole turn in a single Apply, not a fraction of
  // it.
  modifier.m_fRotationSpeedFactor = 1.0f;
  modifier.Apply(neck.get());
  const D3DXMATRIX& w = neck->GetWorldMatrix();
  // The turn is about the node's own position, so the translation row stays at (1, 2, 3).
  EXPECT_NEAR(w._41, 1.0f, 1e-5f);
  EXPECT_NEAR(w._42, 2.0f, 1e-5f);
  EXPECT_NEAR(w._43, 3.0f, 1e-5f);
  const D3DXVECTOR3 x(1, 0, 0);
  D3DXVECTOR3 forward;
  D3DXVec3TransformNormal(&forward, &x, &w);
  EXPECT_NEAR(forward.y, 1.0f, 1e-4f) << "the head now faces the side target";
  EXPECT_FALSE(neck->IsStatic());
  // The camera node was released from its unique_ptr when it was set, so the test deletes it
  // through the modifier's pointer.
  delete modifier.m_pCamera;
}

TEST(HeadRotation, HiddenBoneTurnsWhileItsReferenceObjectIsShown) {
  // A skinned figure's bones are hidden by its skinning set-up; a hidden figure hides the reference too.
  const struct {
    // The bone turns when it is visible itself, or when it has a reference that is visible. A
    // hidden bone with no reference, or with a hidden reference, stays still.
    bool boneVisible, withReference, referenceVisible, turns;
  } cases[] = {
      {true, false, false, true},  {false, false, false, false}, {false, true, true, true},
      {false, true, false, false}, {true, true, false, true},
  };
  for (const auto& c : cases) {
    std::unique_ptr<GeomObject> neck = NodeAt("Neck", 0, 0, 0), view = NodeAt("Neck_viewdirection_dummy", 0, 0, 0),
                                side = NodeAt("Side", 0, 10, 0);
    neck->m_bVisible = c.boneVisible;
    view->m_bVisible = c.referenceVisible;
    CameraAwareTargetedHeadRotationModifier modifier(c.withReference ? view.get() : nullptr);
    modifier.m_fRotationSpeedFactor = 1.0f;
    modifier.SetCamera(side.get());
    modifier.StartCameraTracking();
    modifier.Apply(neck.get());
    const D3DXMATRIX& w = neck->GetWorldMatrix();
    // The side target is at (0, 10, 0), a 90 degree turn, which moves _11 from 1 towards 0. An
    // untouched matrix keeps _11 at 1.
    EXPECT_EQ(std::fabs(w._11 - 1.0f) > 1e-3f, c.turns)
        << c.boneVisible << c.withReference << c.referenceVisible;
  }
}

// Both modifiers register under the same branch, so a single leaf list holds the twelve keys in
// registration order, and one change reaches both modifiers.
TEST(HeadRotation, TuningKeysInOrderDriveEveryModifier) {
  TuningControl tuning;
  CameraAwareTargetedHeadRotationModifier a(nullptr), b(nullptr);
  a.RegisterTuning(tuning, "HeadRotation");
  b.RegisterTuning(tuning, "HeadRotation");
  TuningControl::CBranch* branch = tuning.GetRoot().FindBranch("HeadRotation");
  ASSERT_NE(branch, nullptr);
  std::vector<std::string> keys;
  std::vector<float> values;
  for (auto& leaf : branch->m_leaves) {
    keys.push_back(leaf.first);
    values.push_back(leaf.second.GetFirstFloat());
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"MinLookTime", "MaxLookTime", "RotationSpeedFactor", "HorizAngleLimit",
                                            "VertAngleLimit", "TargetAngleLimit", "TargetMinDistance",
                                            "TargetMaxDistance", "LowPriorityGroupProbability", "CameraMinDistance",
                                            "CameraMaxDistance", "CameraTrackingProbability"}));
  const std::vector<float> defaults = {3, 5, 0.02f, 80, 60, 60, 2, 20, 0.3f, 1, 20, 0.2f};
  for (size_t i = 0; i < defaults.size(); ++i) EXPECT_NEAR(values[i], defaults[i], 1e-6f) << keys[i];
  ChangeLinksOnly(tuning, "HeadRotation.HorizAngleLimit", 45.0f);
  EXPECT_EQ(a.m_fHorizAngleLimit, 45.0f);
  EXPECT_EQ(b.m_fHorizAngleLimit, 45.0f);
  // The skip probability is the complement of the default low-priority probability: 1 - 0.3 = 0.7.
  EXPECT_NEAR(a.m_fSkipLowPriorityProbability, 0.7f, 1e-6f);
}

// The two necks are 5 apart, within the default 2 to 20 target distance. Each neck is added as a
// group 1 target together with its own dummy, so whether the dummies are shown decides whether the
// hidden necks can be picked.
TEST(HeadRotation, HeadsHiddenBySkinningAreStillPickedWhileTheirDummiesShow) {
  // Two figures 5 m apart facing each other; skinning hides both neck bones, not the dummies below them.
  const struct {
    bool dummiesShown;
    bool picked;
  } cases[] = {{true, true}, {false, false}};
  for (const auto& c : cases) {
    std::unique_ptr<GeomObject> necks[2] = {NodeAt("Daughter_neck", 0, 0, 0), NodeAt("Son_neck", 5, 0, 0)};
    std::unique_ptr<GeomObject> dummies[2] = {NodeAt("Daughter_viewdirection_dummy", 0, 0, 0),
                                              NodeAt("Son_viewdirection_dummy", 5, 0, 0)};
    D3DXMATRIX turned;
    // A half turn about Z with a translation of 5 places the son at x = 5, facing -X towards the
    // daughter at the origin.
    D3DXMatrixRotationZ(&turned, D3DX_PI);
    turned._41 = 5.0f;
    necks[1]->SetWorldMatrix(turned);  // the son faces -X, towards the daughter; his dummy follows
    std::unique_ptr<CameraAwareTargetedHeadRotationModifier> modifiers[2];
    for (int i = 0; i < 2; ++i) {
      necks[i]->m_bVisible = false;
      dummies[i]->m_bVisible = c.dummiesShown;
      modifiers[i].reset(new CameraAwareTargetedHeadRotationModifier(dummies[i].get()));
    }
    for (auto& modifier : modifiers)
      for (int i = 0; i < 2; ++i) modifier->AddTarget(necks[i].get(), 1, dummies[i].get());
    srand(1);
    for (int i = 0; i < 2; ++i) {
      // The look is picked from each figure's reference object. When picked, each figure is
      // expected to choose the other figure's neck, never its own.
      modifiers[i]->PickNewLook(modifiers[i]->GetReferenceObject(necks[i].get()));
      EXPECT_EQ(modifiers[i]->m_pCurrentTarget, c.picked ? necks[1 - i].get() : nullptr)
          << "figure " << i << (c.dummiesShown ? " with" : " without") << " dummies shown";
    }
  }
}
