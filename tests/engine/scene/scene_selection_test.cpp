// The random selector on the Windows rand sequence, and the camera selector: groups and lists, start
// groups, exclusions, run limits for reversive cameras, resumed cycled cameras, the fade curve, the
// tuning clamp and the empty cases.
#include "engine/scene/CRandomSelector.h"
#include "engine/scene/CameraControl.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/core/Timer.h"
#include "engine/render/counting_new.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Scene.pb.h"
#include "engine/tuning/TuningControl.h"
#include "scene_test_util.h"

namespace {

using scenetest::LogText;

// ---- CRandomSelector ----

struct PickCase {
  const char* name;
  int items;
  std::vector<int32_t> exclusions;  // set after `before` picks
  int before;                       // picks made before the exclusions
  int32_t forceCurrent;             // -2 leaves the index as the picks made it
  std::vector<int32_t> expected;    // indices of the following picks after srand(1)
};

TEST(RandomSelectorTest, PicksFollowCountsExclusionsAndTheRandSequence) {
  // srand(1) draws 41, 18467, 6334, 26500, 19169, 15724, ...
  const PickCase cases[] = {
      {"three fresh items", 3, {}, 0, -2, {2, 1, 0, 1}},
      {"one item repeats", 1, {}, 0, -2, {0, 0, 0}},
      {"two items alternate", 2, {}, 0, -2, {1, 0, 1, 0}},
      {"all but current excluded", 3, {0, 1}, 1, -2, {1, 1}},
      {"all excluded, no current", 3, {0, 1, 2}, 0, -2, {41 % 3, 18467 % 3}},
      {"exclusions -1 and 7 change nothing", 3, {-1, 7}, 0, -2, {2, 1, 0, 1}},
  };
  for (const PickCase& c : cases) {
    SCOPED_TRACE(c.name);
    CRandomSelector<int32_t> s;
    for (int i = 0; i < c.items; ++i) s.Add(i * 10);
    EXPECT_EQ(s.GetCurrentIndex(), -1);
    srand(1);
    std::vector<int32_t> picked;
    for (int i = 0; i < c.before; ++i) s.Pick();
    for (int32_t e : c.exclusions) s.AddExclusion(e);
    const int32_t currentBefore = s.GetCurrentIndex();
    for (size_t i = 0; i < c.expected.size(); ++i) {
      s.Pick();
      picked.push_back(s.GetCurrentIndex());
    }
    if (c.before == 0) {
      EXPECT_EQ(picked, c.expected);
    } else {
      // Only the current item is allowed: it comes back and is counted each time.
      EXPECT_EQ(picked, std::vector<int32_t>(c.expected.size(), currentBefore));
      EXPECT_EQ(s.GetUseCount(currentBefore), 1 + static_cast<int32_t>(c.expected.size()));
    }
  }
}

TEST(RandomSelectorTest, ThirdPickTakesTheRemainingItemAndCountsStayBalanced) {
  srand(7);
  CRandomSelector<int32_t> s;
  for (int i = 0; i < 3; ++i) s.Add(i);
  for (int round = 0; round < 20; ++round) {
    std::vector<int32_t> seen;
    for (int k = 0; k < 3; ++k) {
      const int32_t previous = s.GetCurrentIndex();
      s.Pick();
      EXPECT_NE(s.GetCurrentIndex(), previous);
      seen.push_back(s.GetCurrentIndex());
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 1, 2})) << "round " << round;
  }
}

TEST(RandomSelectorTest, NoCurrentItemLetsThePreviousOneComeBack) {
  srand(3);
  CRandomSelector<int32_t> s;
  for (int i = 0; i < 2; ++i) s.Add(i);
  s.Pick();
  s.Pick();  // both used once; the current one is left out of the candidates
  EXPECT_EQ(s.GetCandidates(), (std::vector<int32_t>{1 - s.GetCurrentIndex()}));
  s.SetCurrentIndex(-1);
  EXPECT_EQ(s.GetCurrentIndex(), -1);
  EXPECT_EQ(s.GetCandidates(), (std::vector<int32_t>{0, 1}));
}

TEST(RandomSelectorTest, WithoutItemsNothingIsDrawnAndTheDefaultComesBack) {
  CRandomSelector<std::shared_ptr<int>> s;
  srand(1);
  EXPECT_EQ(s.PickIndex(), 0);
  EXPECT_EQ(s.GetCandidateCount(), 0);
  EXPECT_EQ(s.PickItem(), nullptr);
  s.CountUse(std::make_shared<int>(3));
  EXPECT_EQ(rand(), 41);  // the first number of the sequence is still unused

  // Shared pointers count by identity; PickIndex does not count.
  auto a = std::make_shared<int>(1);
  auto b = std::make_shared<int>(1);
  s.Add(a);
  s.Add(b);
  s.CountUse(b);
  EXPECT_EQ(s.GetUseCount(0), 0);
  EXPECT_EQ(s.GetUseCount(1), 1);
  srand(1);
  EXPECT_EQ(s.PickIndex(), 0);
  EXPECT_EQ(s.GetUseCount(0), 0);
  EXPECT_EQ(s.PickItem(), b);  // 0 is current, 1 is the only other

  CRandomSelector<Object*> objects;
  EXPECT_EQ(objects.PickItem(), nullptr);
}

TEST(RandomSelectorTest, PickingAllocatesNothingOnceTheBufferHasGrown) {
  CRandomSelector<int32_t> s;
  for (int i = 0; i < 8; ++i) s.Add(i);
  s.AddExclusion(3);
  s.Pick();  // grows the shared buffer and the exclusions
  const long before = AllocationCount();
  for (int i = 0; i < 200; ++i) {
    s.Pick();
    s.PickIndex();
    s.PickItem();
  }
  EXPECT_EQ(AllocationCount(), before);
}

// ---- CameraControl ----

class CameraControlTest : public ::testing::Test {
protected:
  // A camera node keyed over 0 ... 10 s, so its animation can be started and resumed.
  Camera* MakeCamera(const std::string& name) {
    ScenePack::Camera data;
    *data.mutable_object() = scenetest::Node(
        name, {{0, scenefixture::Translation(0, 0, 0)}, {10000, scenefixture::Translation(100, 0, 0)}}, 10000);
    scenefixture::SetMatrix(data.mutable_projectionmatrix(), scenefixture::PerspectiveFovLH(1.0f, 1.333f, 1, 1000));
    cameras_.push_back(std::make_unique<Camera>(data));
    return cameras_.back().get();
  }
  void Add(CameraControl& control, const std::string& name, int group, int kind, float cycle = 30.0f) {
    control.AddCamera(CameraInfo(MakeCamera(name), 1.0f, cycle, group, kind));
  }
  // Forces a change on the next update.
  static Camera* Change(CameraControl& control) {
    control.SetCycleLength(0.0f);
    return control.UpdateRandom();
  }

  std::vector<std::unique_ptr<Camera>> cameras_;
};

TEST_F(CameraControlTest, FirstChangeComesFromListOneOrTheInitialGroup) {
  srand(1);
  CameraControl control;
  Add(control, "Static_1", 1, CameraInfo::KIND_STATIC);
  Add(control, "Plain_1", 1, CameraInfo::KIND_PLAIN);
  Add(control, "Plain_2", 2, CameraInfo::KIND_PLAIN);
  Add(control, "Plain_3", 3, CameraInfo::KIND_PLAIN);
  EXPECT_EQ(control.GetGroupList(0)->GetCount(), 1u);
  EXPECT_EQ(control.GetGroupList(1)->GetCount(), 3u);
  Camera* first = control.UpdateRandom();  // cycle length 0: changes at once
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first->GetName(), "Static_1");
  EXPECT_EQ(control.GetChangeCount(), 1);
  // The lists alternate while both can offer a group.
  EXPECT_EQ(Change(control)->GetName(), "Static_1");

  for (int trial = 0; trial < 5; ++trial) {
    CameraControl initial;
    Add(initial, "Static_1", 1, CameraInfo::KIND_STATIC);
    Add(initial, "P1", 1, CameraInfo::KIND_PLAIN);
    Add(initial, "P2", 2, CameraInfo::KIND_PLAIN);
    Add(initial, "P3", 3, CameraInfo::KIND_PLAIN);
    initial.SetInitialGroup(3);
    EXPECT_EQ(initial.UpdateRandom()->GetName(), "P3");
    EXPECT_EQ(initial.GetStartGroups().GetCount(), 0u);
  }
}

TEST_F(CameraControlTest, RandDrawsPerChangeAndPerCameraInfo) {
  srand(1);
  CameraInfo info(nullptr, 1, 1, 1, 0);  // draws 41: odd, so it last ran backward
  EXPECT_TRUE(info.m_bLastRunBackward);
  CameraControl control;
  Add(control, "A", 1, CameraInfo::KIND_PLAIN);  // 18467
  Add(control, "B", 2, CameraInfo::KIND_PLAIN);  // 6334
  Change(control);  // group: 26500 % 2 = 0; camera: one candidate, one draw (19169)
  EXPECT_EQ(control.GetCurrentCamera()->GetCamera()->GetName(), "A");
  EXPECT_EQ(rand(), 15724);
}

TEST_F(CameraControlTest, FadeFactorFollowsTheCycle) {
  CameraControl control;
  Add(control, "A", 1, CameraInfo::KIND_PLAIN, 30.0f);
  control.UpdateRandom();
  struct Case {
    float cycle, black, t, expected;
  };
  const Case cases[] = {
      {30, 1, 0, 0},    {30, 1, 0.5f, 0.5f}, {30, 1, 1, 1},    {30, 1, 15, 1},   {30, 1, 29, 1},
      {30, 1, 29.5f, 0.5f}, {30, 1, 30, 0},  {30, 0, 0, 1},    {30, 0, 30, 1},
      // Cycle shorter than twice the black time: x = 1 - (t - 0.5) just after 1 s.
      {1.5f, 1, 0.5f, 0.5f}, {1.5f, 1, 1.0f, 1.0f}, {1.5f, 1, 1.01f, 0.5f - 0.0157f},
  };
  for (const Case& c : cases) {
    control.SetCycleLength(c.cycle);
    control.SetBlackTime(c.black);
    control.GetClock().SetTime(c.t);
    EXPECT_NEAR(control.GetFadeFactor(), c.expected, 2e-3) << c.cycle << " " << c.black << " " << c.t;
  }
}

TEST_F(CameraControlTest, OneCameraIsPickedAgainAndRestarted) {
  srand(3);
  CameraControl control;
  Add(control, "Only", 1, CameraInfo::KIND_PLAIN);
  for (int i = 0; i < 5; ++i) {
    Camera* camera = Change(control);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->GetName(), "Only");
    EXPECT_EQ(camera->GetMatrixAnimationSpeed(), 1.0f);  // restarted, not left frozen
  }
  EXPECT_EQ(control.GetChangeCount(), 5);
  EXPECT_EQ(control.GetGroupList(1)->GetItem(0)->GetUseCount(0), 5);
}

TEST_F(CameraControlTest, ExcludedGroupsNeverFollow) {
  srand(11);
  CameraControl control;
  for (int g = 1; g <= 6; ++g) Add(control, "G" + std::to_string(g), g, CameraInfo::KIND_PLAIN);
  control.AddGroupExclusions({1, 2, 6});
  control.AddGroupExclusions({3, 5});
  const std::set<int32_t> forbidden[6] = {{1, 5}, {0, 5}, {4}, {}, {2}, {0, 1}};
  std::set<int32_t> followersOfFirst, followersOfThird;
  int32_t previous = -1;
  for (int i = 0; i < 400; ++i) {
    Change(control);
    const int32_t group = control.GetLastGroup();
    if (previous >= 0) {
      EXPECT_EQ(forbidden[previous].count(group), 0u) << previous + 1 << " -> " << group + 1;
      if (previous == 0) followersOfFirst.insert(group + 1);
      if (previous == 2) followersOfThird.insert(group + 1);
    }
    previous = group;
  }
  EXPECT_EQ(followersOfFirst, (std::set<int32_t>{3, 4, 5}));
  EXPECT_EQ(followersOfThird, (std::set<int32_t>{1, 2, 4, 6}));
}

TEST_F(CameraControlTest, ReversiveRunsStayWithinTheLimits) {
  srand(5);
  CameraControl control;
  for (int g = 1; g <= 3; ++g) Add(control, "R" + std::to_string(g), g, CameraInfo::KIND_REVERSIVE);
  EXPECT_EQ(control.SetRunLimits(2, 3, 1, 2), 2);
  int longestForward = 0, longestBackward = 0, backwardRuns = 0;
  for (int i = 0; i < 1000; ++i) {
    Camera* camera = Change(control);
    const int32_t streak = control.GetRunStreak();
    longestForward = std::max(longestForward, streak);
    longestBackward = std::max(longestBackward, -streak);
    if (streak < 0) {
      ++backwardRuns;
      EXPECT_LT(camera->GetMatrixAnimationSpeed(), 0.0f);
    }
  }
  EXPECT_LE(longestForward, 3);
  EXPECT_LE(longestBackward, 2);
  EXPECT_GT(backwardRuns, 100);

  // Other kinds lengthen a forward streak without limit.
  CameraControl plain;
  Add(plain, "P", 1, CameraInfo::KIND_CYCLED);
  Add(plain, "Q", 1, CameraInfo::KIND_STATIC);
  for (int i = 0; i < 10; ++i) Change(plain);
  EXPECT_EQ(plain.GetRunStreak(), 10);

  // The streak helpers answer the value before the update.
  CameraControl streaks;
  EXPECT_EQ(streaks.CountForwardRun(), 0);
  EXPECT_EQ(streaks.CountForwardRun(), 1);
  EXPECT_EQ(streaks.CountBackwardRun(), 1);
  EXPECT_EQ(streaks.GetRunStreak(), -1);
  EXPECT_EQ(streaks.CountBackwardRun(), -2);
  EXPECT_EQ(streaks.GetRunStreak(), -2);
}

TEST_F(CameraControlTest, TuningClampsTheRunLimitsAndSetsTheInitialGroup) {
  TuningControl tuning;
  *tuning.Get("CameraSelector.MinConsecutiveForwards", 5.0f) = 5.0f;
  *tuning.Get("CameraSelector.MaxConsecutiveForwards", 2.0f) = 2.0f;
  *tuning.Get("CameraSelector.InitialCameraGroup", 2.0f) = 2.0f;
  CameraControl control;
  Add(control, "A", 1, CameraInfo::KIND_PLAIN);
  Add(control, "B", 2, CameraInfo::KIND_PLAIN);
  control.RegisterTuning(tuning);
  EXPECT_EQ(control.GetMinForwards(), 5);
  EXPECT_EQ(control.GetMaxForwards(), 5);
  EXPECT_EQ(control.GetMinBackwards(), 0);
  EXPECT_EQ(control.GetMaxBackwards(), 2);
  EXPECT_EQ(control.UpdateRandom()->GetName(), "B");
  *tuning.Get("CameraSelector.MinConsecutiveBackwards", 0.0f) = -4.0f;
  *tuning.Get("CameraSelector.MaxConsecutiveBackwards", 0.0f) = 1e30f;
  tuning.CallLinks("CameraSelector.MaxConsecutiveBackwards");
  EXPECT_EQ(control.GetMinBackwards(), 0);
  EXPECT_EQ(control.GetMaxBackwards(), 2147483647);
}

TEST_F(CameraControlTest, CycledCameraResumesWhereItWasLeft) {
  srand(2);
  CameraControl control;
  Add(control, "Cycled", 1, CameraInfo::KIND_CYCLED);
  Add(control, "Other", 2, CameraInfo::KIND_PLAIN);
  control.SetInitialGroup(1);
  Camera* cycled = control.UpdateRandom();
  ASSERT_EQ(cycled->GetName(), "Cycled");
  CTimer* clock = GetGlobalTimer();
  clock->SetTime(static_cast<float>(clock->GetTime()) + 2.0f);
  const float left = cycled->GetMatrixAnimationTime();
  ASSERT_EQ(Change(control)->GetName(), "Other");
  EXPECT_FLOAT_EQ(cycled->GetMatrixAnimationSpeed(), 0.0001f);
  clock->SetTime(static_cast<float>(clock->GetTime()) + 5.0f);  // barely moves meanwhile
  ASSERT_EQ(Change(control)->GetName(), "Cycled");
  EXPECT_FLOAT_EQ(cycled->GetMatrixAnimationSpeed(), 1.0f);
  EXPECT_NEAR(cycled->GetMatrixAnimationTime(), left, 1.0f);
}

TEST_F(CameraControlTest, EmptyCasesChangeNothing) {
  srand(1);
  CameraControl none;
  EXPECT_EQ(none.UpdateRandom(), nullptr);
  EXPECT_EQ(none.UpdateSequential(), nullptr);
  EXPECT_EQ(none.GetChangeCount(), 0);
  EXPECT_EQ(none.GetFadeFactor(), 0.0f);  // t 0, black time 1

  // Group 2 has cameras, group 1 of the same list is empty: choosing it keeps the current camera.
  CameraControl gap;
  Add(gap, "Two", 2, CameraInfo::KIND_PLAIN);
  Camera* shown = nullptr;
  for (int i = 0; i < 20; ++i) {
    Camera* camera = Change(gap);
    if (camera) shown = camera;
    EXPECT_TRUE(camera == nullptr || camera->GetName() == "Two");
  }
  EXPECT_NE(shown, nullptr);

  // Start groups beyond the list, or aimed at list 0's shorter list, fall back to a normal pick.
  CameraControl start;
  Add(start, "S", 1, CameraInfo::KIND_STATIC);
  Add(start, "P1", 1, CameraInfo::KIND_PLAIN);
  Add(start, "P2", 2, CameraInfo::KIND_PLAIN);
  start.AddStartGroup(9);
  EXPECT_EQ(start.GetStartGroups().GetCount(), 0u);
  start.UpdateRandom();
  start.AddStartGroup(2);
  EXPECT_NE(Change(start), nullptr);  // list 0 has one group only
  EXPECT_EQ(Change(start)->GetName().substr(0, 1), "P");

  CameraControl seq;
  Add(seq, "A", 1, CameraInfo::KIND_PLAIN);
  Add(seq, "B", 1, CameraInfo::KIND_STATIC);
  EXPECT_EQ(seq.UpdateSequential()->GetName(), "A");
  seq.SetCycleLength(0.0f);
  EXPECT_EQ(seq.UpdateSequential()->GetName(), "B");
  EXPECT_EQ(seq.GetCamera(0)->GetShownCount(), 1);
}

TEST_F(CameraControlTest, StatisticsListEveryCamera) {
  CameraControl control;
  Add(control, "A", 1, CameraInfo::KIND_STATIC);
  Add(control, "B", 1, CameraInfo::KIND_PLAIN);
  control.UpdateSequential();
  testlog::LogMark mark;
  control.LogStatistics();
  const std::string text = mark.Since();
  EXPECT_NE(text.find("============== Camera statistics ==============\n"), std::string::npos);
  EXPECT_NE(text.find("Num camera changes 1.\n"), std::string::npos);
  EXPECT_NE(text.find("A, (1)\n"), std::string::npos);
  EXPECT_NE(text.find("B, (0)\n"), std::string::npos);
  EXPECT_NE(text.find("===============================================\n"), std::string::npos);
}

}  // namespace
