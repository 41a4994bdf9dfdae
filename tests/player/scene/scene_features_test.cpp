// The scene's features on the null device: the ray spawner and the glare fader alone, then the sky and
// sun, the sun rays, the steam, the quality switch, the tuning handlers, hostile tuning values, the
// whole frame's draw order and a second load of one application.
#include "tests/player/scene/scene_test_util.h"

#include "support/log_mark.h"
#include "tests/player/scene/allocation_count.h"

#include "engine/debug/DebugInfo.h"
#include "engine/effects/Material.h"
#include "engine/render/TexMap.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/Scene.h"

#include <lumivale/d3d9_test.h>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

using namespace scenetest;
using testlog::CountOf;
using testlog::LogMark;
namespace d3dtest = platform::d3d9test;

namespace {

// kDegrees is pi / 180, so multiplying a degree value by it gives radians; the angle tables below
// are written in degrees and converted at each call.
const float kPi = 3.1415927f;
const float kDegrees = 0.017453292f;

// ---- the spawner alone ----

// Objects without meshes at the origin, and a camera far from every axis.
struct SpawnerBench {
  // Each object is owned by `objects` while the spawner only gets its raw pointer; because
  // `spawner` is declared after `objects`, it is destroyed first and never outlives them. The
  // camera's hierarchy is updated once here so its translation is already in force when Update
  // reads the camera.
  explicit SpawnerBench(int count) : camera("Camera") {
    for (int i = 0; i < count; ++i) objects.emplace_back(new GeomObject("bb_Ray" + std::to_string(i)));
    // Capacity is reserved before any AddObject, so adding `count` items does not grow the item
    // list piece by piece.
    spawner.Reserve(objects.size());
    for (auto& object : objects) spawner.AddObject(object.get());
    D3DXMATRIX at;
    D3DXMatrixTranslation(&at, 1000.0f, 0.0f, 0.0f);
    camera.SetLocalMatrix(at);
    camera.UpdateHierarchy();
  }
  std::vector<std::unique_ptr<GeomObject>> objects;
  RandomEventSpawner spawner;
  Camera camera;
};

// What one start draws, replayed from the same rand state.
struct Start {
  // Index into both the spawner's item list and the model flags; the two lists have the same order
  // because objects are added in creation order.
  unsigned index;  // the idle item's position in the list
  float life, hide, show;
};

// The starts the spawner must make in one frame, replayed on a copy of the active flags.
std::vector<Start> ReplayFrame(std::vector<bool>& active, int initial, int maximum, float life[2], float hide[2],
                               float show[2]) {
  std::vector<Start> starts;
  auto start = [&]() {
    unsigned idle = 0;
    for (bool a : active) idle += a ? 0 : 1;
    // Callers only call `start` while fewer than all items are active, so `idle` is at least 1 and
    // the modulo never divides by zero.
    unsigned k = unsigned(rand()) % idle;
    for (unsigned i = 0; i < active.size(); ++i) {
      // The post-decrement skips `k` idle items and takes the next one. Example: flags [on, off,
      // off] with k = 1 skip index 1 (k becomes 0) and take index 2.
      if (active[i] || k-- != 0) continue;
      active[i] = true;
      Start s{i, 0, 0, 0};
      // The three draws must consume rand() in the spawner's own order, life then hide then show,
      // or every later value shifts.
      s.life = RandomEventSpawner::RandomRange(life[0], life[1]);
      s.hide = RandomEventSpawner::RandomRange(hide[0], hide[1]);
      s.show = RandomEventSpawner::RandomRange(show[0], show[1]);
      starts.push_back(s);
      return;
    }
  };
  auto count = [&]() { return int(std::count(active.begin(), active.end(), true)); };
  // The size bound stops the batch once every item runs; 140 starts over 100 objects end at 100. A
  // zero or negative `initial` skips the batch entirely.
  if (count() == 0)
    for (int i = 0; i < initial && count() < int(active.size()); ++i) start();
  // This is the single top-up per frame. In the {100, 140, 160} case the batch already filled the
  // list, so no top-up happens even though 100 is below 160.
  if (count() < maximum && count() < int(active.size())) start();
  return starts;
}

// Each frame reseeds rand() with the same seed before the replay and before the real Update, so
// both walk one identical rand sequence; the seed then advances so the frames differ. The model
// persists over a case's frames, just as the spawner's items do.
TEST(RandomEventSpawner, StartsFollowTheRandSequenceAndTheCounts) {
  UseTestClock();
  float life[2] = {10, 20}, hide[2] = {3, 1}, show[2] = {4, 5};  // hide: min above max is allowed
  const struct {
    int objects, initial, maximum;
    std::vector<int> activeAfterFrames;
  } cases[] = {
      {100, 140, 160, {100, 100}},  // the batch stops when every item runs; no top-up meanwhile
      {20, 5, 9, {6, 7, 8, 9, 9}},  // batch of 5 plus one top-up, then one per frame up to 9
      {20, 0, 3, {1, 2, 3, 3}},     // no batch: the top-up alone
      {20, -2, 3, {1, 2, 3}},
      {20, 6, 4, {6, 6}},           // the batch still starts 6; no top-up at or above the maximum
  };
  for (const auto& c : cases) {
    SpawnerBench bench(c.objects);
    bench.spawner.SetLifeTimeRange(life[0], life[1]);
    bench.spawner.SetHideTimeRange(hide[0], hide[1]);
    bench.spawner.SetShowTimeRange(show[0], show[1]);
    bench.spawner.SetCounts(c.initial, c.maximum);
    // One model per case, shared by all of its frames, mirroring the spawner's persistent active
    // flags.
    std::vector<bool> model(size_t(c.objects), false);
    unsigned seed = 1;
    for (int expected : c.activeAfterFrames) {
      srand(seed);
      const std::vector<Start> starts = ReplayFrame(model, c.initial, c.maximum, life, hide, show);
      srand(seed++);
      bench.spawner.Update(&bench.camera);
      // The case parameters are streamed into the message so a failure names its row.
      EXPECT_EQ(bench.spawner.GetActiveCount(), expected) << c.objects << "/" << c.initial << "/" << c.maximum;
      for (const Start& s : starts) {
        // Only the items the replay says started this frame are compared field by field; items
        // already running keep their earlier values.
        const RandomEventItem& item = bench.spawner.GetItems()[s.index];
        EXPECT_TRUE(item.m_bActive);
        EXPECT_EQ(item.m_fLifeTime, s.life);
        EXPECT_EQ(item.m_fHideTime, s.hide);
        EXPECT_EQ(item.m_fShowTime, s.show);
        // Started this frame: updated with t = 0, visible with alpha 0.
        EXPECT_TRUE(item.m_pObject->m_bVisible);
        EXPECT_EQ(item.m_fAlpha, 0.0f);
      }
      // Beyond the count, the exact pattern of active items must match the model, which proves the
      // k-th idle selection.
      for (size_t i = 0; i < model.size(); ++i) EXPECT_EQ(bench.spawner.GetItems()[i].m_bActive, bool(model[i])) << i;
    }
  }
}

// A single item, started and then moved forward by `t` on the test clock. Alpha rises over the
// show time, is held at 1, and falls over the hide time before the life ends. Example {2, 2, 10, t
// = 9}: one second remains of a two-second fade-out, giving 0.5. In {4, 4, 5, t = 2} the fade-in
// would give 2 / 4 = 0.5 and the fade-out (5 − 2) / 4 = 0.75; the expected 0.75 shows the fade-out
// value is used.
TEST(RandomEventSpawner, FadesOfOneItem) {
  UseTestClock();
  const struct {
    float show, hide, life, t, alpha;
    bool active;
  } cases[] = {
      {2, 2, 10, 1, 0.5f, true},   // fade-in
      {2, 2, 10, 5, 1.0f, true},   // held
      {2, 2, 10, 9, 0.5f, true},   // fade-out
      {0, 2, 10, 0, 1.0f, true},   // no fade-in: full at once
      {2, 0, 10, 9.5f, 1.0f, true},
      {2, 0, 10, 10.5f, 1.0f, false},  // no fade-out: ends at the life time
      {4, 4, 5, 2, 0.75f, true},   // the fade-out value wins during the fade-in
  };
  for (const auto& c : cases) {
    SpawnerBench bench(1);
    // A fresh item each case, built on the bench's single object, so no state carries over between
    // rows.
    RandomEventItem item(bench.objects[0].get());
    item.Start(c.show, c.hide, c.life);
    StepClock(c.t);
    item.Update(&bench.camera);
    EXPECT_EQ(item.m_bActive, c.active) << c.t;
    EXPECT_NEAR(item.m_fAlpha, c.alpha, 1e-6f) << c.t;
    // Visibility follows the active flag: an item past its life time, as in the 10.5 row, hides
    // its object.
    EXPECT_EQ(bench.objects[0]->m_bVisible, c.active);
  }
  StepClock(0.01f);
}

// The factor maps the camera's distance from the object's Z axis between the two bounds: 0 at or
// below the smaller, 1 at or beyond the larger, linear in between. Example {1, 4, camera (2.5, 0,
// 7)}: the distance is 2.5, giving (2.5 − 1) / (4 − 1) = 0.5. The Z coordinate of the camera never
// matters, only its X and Y offset from the axis.
TEST(RandomEventSpawner, DistanceFromTheAxisAndNoNaN) {
  GeomObject ray("bb_Ray1");  // its Z axis is the world Z axis through the origin
  RandomEventItem item(&ray);
  const struct {
    float a, b;
    float camera[3];
    float factor;
  } cases[] = {
      {1, 4, {2.5f, 0, 7}, 0.5f},   // 2.5 from the axis: half way
      {4, 1, {0, 5, -3}, 1.0f},     // order of the bounds does not matter; beyond the larger
      {1, 4, {0, 0, 9}, 0.0f},      // on the axis
      {1, 4, {0, 0, 0}, 0.0f},      // on the origin: 0 / 0 without a NaN
      {0, 0.001f, {0, 0, 0}, 0.0f},
      {2, 2, {2.5f, 0, 0}, 1.0f},   // equal bounds: 1 beyond
      {2, 2, {2, 0, 0}, 0.0f},      // and 0 at the distance
      {2, 2, {1, 0, 0}, 0.0f},
  };
  for (const auto& c : cases) {
    // The same item is reused for every case, so each row sets both bounds again before asking for
    // the factor.
    item.SetHideCameraDistance(c.a, c.b);
    const float f = item.DistanceFactor(c.camera);
    // The origin and equal-bound rows would divide zero by zero in a plain linear map; the result
    // must still be a number.
    EXPECT_FALSE(std::isnan(f));
    EXPECT_NEAR(f, c.factor, 1e-5f) << c.camera[0] << " " << c.camera[1] << " " << c.camera[2];
  }
}

TEST(RandomEventSpawner, RandomRangeReachesBothBounds) {
  srand(1);
  const int r = rand();
  srand(1);
  EXPECT_EQ(RandomEventSpawner::RandomRange(2.0f, 6.0f), float(r) * 3.0518509e-05f * 4.0f + 2.0f);
  EXPECT_EQ(32767 * 3.0518509e-05f, 1.0f);
}

// Short lives, shows and hides over 64 items make items end and restart many times in 50 frames of
// 0.01 s. Only the Update call sits inside each allocation window, so clock steps and the bench's
// own set-up are not counted.
TEST(RandomEventSpawner, UpdateAllocatesNothing) {
  UseTestClock();
  SpawnerBench bench(64);
  bench.spawner.SetLifeTimeRange(0.05f, 0.2f);
  bench.spawner.SetShowTimeRange(0.01f, 0.02f);
  bench.spawner.SetHideTimeRange(0.01f, 0.02f);
  bench.spawner.SetCounts(5, 20);
  long allocations = 0;
  for (int frame = 0; frame < 50; ++frame) {
    StepClock(0.01f);
    const AllocationCount count;
    bench.spawner.Update(&bench.camera);
    allocations += count.Since();
  }
  EXPECT_EQ(allocations, 0);
  // Guards against a trivial pass: the spawner must actually have started items during the
  // measured frames.
  EXPECT_GT(bench.spawner.GetActiveCount(), 0);
}

// ---- the glare fader alone ----

TEST(ViewAngleFader, WrapAndRanges) {
  // WrapAngle maps into (−pi, pi]: 3pi/2 becomes −pi/2, −3pi/2 becomes pi/2, and pi itself stays
  // pi because the upper end is included.
  EXPECT_EQ(WrapAngle(0.0f), 0.0f);
  EXPECT_NEAR(WrapAngle(3 * kPi / 2), -kPi / 2, 1e-6f);
  EXPECT_NEAR(WrapAngle(-3 * kPi / 2), kPi / 2, 1e-6f);
  EXPECT_NEAR(WrapAngle(kPi), kPi, 1e-6f);  // (-pi, pi]
  // IsAngleInRange walks from start to end and reports how far the angle lies along that band.
  // Example {−175, 170, −170}: the band crosses ±180 and is 20 degrees wide, and −175 lies 15
  // degrees in, so the fraction is 0.75. Equal ends match only that exact angle, with fraction 0.
  const struct {
    float angle, start, end;
    bool in;
    float fraction;
  } cases[] = {
      {60, 20, 60, true, 1.0f},     // the end of the band
      {20, 20, 60, true, 0.0f},     // its start
      {40, 20, 60, true, 0.5f},
      {61, 20, 60, false, 0.0f},
      {180, 170, -170, true, 0.5f},  // the 20 degree band through 180
      {-175, 170, -170, true, 0.75f},
      {0, 170, -170, false, 0.0f},
      {30, 30, 30, true, 0.0f},     // equal ends: only that angle, fraction 0 without dividing
      {31, 30, 30, false, 0.0f},
  };
  for (const auto& c : cases) {
    // Seeded with −1 so that an output left unwritten would fail the fraction check of every
    // in-band row.
    float fraction = -1.0f;
    EXPECT_EQ(ViewAngleFader::IsAngleInRange(c.angle * kDegrees, c.start * kDegrees, c.end * kDegrees, &fraction),
              c.in)
        << c.angle << " in " << c.start << ".." << c.end;
    if (c.in) {
      EXPECT_NEAR(fraction, c.fraction, 1e-5f) << c.angle;
    }
  }
}

// A camera looking along the direction from the origin.
std::unique_ptr<CSimpleCamera> Looking(float x, float y, float z) {
  static Camera source("Camera_source");
  std::unique_ptr<CSimpleCamera> camera(new CSimpleCamera(source));
  D3DXMATRIX view;
  const D3DXVECTOR3 eye(0, 0, 0), at(x, y, z);
  const D3DXVECTOR3 up = (x == 0 && y == 0) ? D3DXVECTOR3(1, 0, 0) : D3DXVECTOR3(0, 0, 1);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  camera->SetViewMatrix(view);
  return camera;
}

// A direction of horizontal angle h (0 along +X, +90 along -Y) and vertical angle v (degrees).
std::unique_ptr<CSimpleCamera> LookingAt(float h, float v) {
  return Looking(std::cos(v * kDegrees) * std::cos(h * kDegrees), -std::cos(v * kDegrees) * std::sin(h * kDegrees),
                 std::sin(v * kDegrees));
}

// The fixture serves as the tuning's change handler and ignores each notification. SetUp loads the
// player's tuning defaults and registers the fader's keys under the "Glare" prefix; the NaN test
// calls SetUp again to start each key from the defaults.
class GlareFader : public ::testing::Test, public TuningControl::CChangeHandler {
protected:
  void OnTuningChange(const std::string&, float) override {}
  void SetUp() override {
    tuning.SetChangeHandler(this);
    // The player's tuning text.
    std::ifstream file(LUMIVALE_TUNING_TEXT, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(tuning.LoadDefaultsFromBytes(text.data(), text.size())) << LUMIVALE_TUNING_TEXT;
    fader.RegisterTuning(tuning, "Glare");
  }
  TuningControl tuning;
  ViewAngleFader fader;
};

TEST_F(GlareFader, AnglesOfTheLookAndTheAlphaOfTheWindow) {
  // Both values come from the player's tuning text, so this fails if the defaults there change.
  EXPECT_FLOAT_EQ(fader.m_Color[3], 0.094f);
  EXPECT_FLOAT_EQ(fader.m_fLeftEnd, 60 * kDegrees);
  const struct {
    float x, y, z, h, v;
  } looks[] = {{1, 0, 0, 0, 0}, {0, -1, 0, 90, 0}, {0, 1, 0, -90, 0}, {0, 0, 1, 0, 90}, {-1, 0, 0, 180, 0}};
  for (const auto& l : looks) {
    auto camera = Looking(l.x, l.y, l.z);
    fader.Update(camera.get());
    EXPECT_NEAR(fader.m_fHorizontalAngle, l.h * kDegrees, 1e-4f) << l.x << " " << l.y << " " << l.z;
    EXPECT_NEAR(fader.m_fVerticalAngle, l.v * kDegrees, 1e-4f) << l.x << " " << l.y << " " << l.z;
  }
  const struct {
    float h, v, alpha;
  } alphas[] = {{85, 0, 1}, {10, 0, 0}, {85, 35, 0}, {40, 0, 0.5f}, {85, -25, 0.5f}, {130, 20, 0.25f}};
  for (const auto& a : alphas) {
    fader.Update(LookingAt(a.h, a.v).get());
    EXPECT_NEAR(fader.m_fAlpha, a.alpha, 1e-3f) << a.h << ", " << a.v;
  }
  // Exactly along the left end: 1; along the left start: 0.
  EXPECT_NEAR(fader.HorizontalFactor(60 * kDegrees), 1.0f, 1e-6f);
  EXPECT_EQ(fader.HorizontalFactor(20 * kDegrees), 0.0f);
}

TEST_F(GlareFader, EqualAndReversedBandsAndNaN) {
  // Equal ends: the one angle matches with factor 0, the rising band as the falling one.
  Change(tuning, "Glare.Left.Start", 50);
  Change(tuning, "Glare.Left.End", 50);
  // With start equal to end, the band is a single angle and its factor is 0, so no division by the
  // zero width takes place.
  EXPECT_EQ(fader.HorizontalFactor(50 * kDegrees), 0.0f);
  Change(tuning, "Glare.Right.Start", 120);
  Change(tuning, "Glare.Right.End", 120);
  EXPECT_EQ(fader.HorizontalFactor(120 * kDegrees), 0.0f);
  // 85 degrees lies between the two equal-end bands, where the horizontal factor is full.
  EXPECT_EQ(fader.HorizontalFactor(85 * kDegrees), 1.0f);
  // Overlapping bands: the rising band decides first.
  Change(tuning, "Glare.Left.Start", 0);
  Change(tuning, "Glare.Left.End", 100);
  Change(tuning, "Glare.Right.Start", 50);
  Change(tuning, "Glare.Right.End", 150);
  EXPECT_NEAR(fader.HorizontalFactor(75 * kDegrees), 0.75f, 1e-5f);
  // A NaN band: the fader's alpha is 0, never NaN.
  for (const char* key : {"Glare.Left.Start", "Glare.Right.End", "Glare.Top.Start", "Glare.Bottom.End"}) {
    // Reload the defaults so that each key is the only NaN when the fader updates.
    SetUp();
    Change(tuning, key, NAN);
    fader.Update(LookingAt(85, 0).get());
    EXPECT_FALSE(std::isnan(fader.m_fAlpha)) << key;
  }
  // The loop leaves Glare.Bottom.End as NaN; an infinite left end and a NaN right start are added
  // on top of that, and the alpha must come out exactly 0.
  Change(tuning, "Glare.Left.End", INFINITY);
  Change(tuning, "Glare.Right.Start", NAN);
  fader.Update(LookingAt(85, 0).get());
  EXPECT_EQ(fader.m_fAlpha, 0.0f);
}

TEST_F(GlareFader, DebugLinesAreQueuedEvenAtAlphaZero) {
  CDebugInfo* debug = CDebugInfo::GetInstance();
  debug->Clear();
  // A look at 10 degrees lies before the left band's start of 20, so the alpha is 0; with debug
  // info off, nothing is queued.
  fader.Update(LookingAt(10, 0).get());
  EXPECT_TRUE(debug->GetQueuedText().GetQueued().empty());
  Change(tuning, "Glare.ShowDebugInfo", 1);
  // Same look with debug info on: both lines are queued even though the alpha is 0.
  fader.Update(LookingAt(10, 0).get());
  const auto& queued = debug->GetQueuedText().GetQueued();
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[0].text, "Horizontal angle: 10.00, vertical angle: 0.00, alpha: 0.00");
  EXPECT_EQ(queued[1].text, "Horizontal factor: 0.00, vertical factor: 1.00");
  for (int i = 0; i < 2; ++i) {  // at (500, 100) and (500, 150), snapped to pixel centres
    EXPECT_NEAR(queued[i].x, 500.0f, 1.0f);
    EXPECT_NEAR(queued[i].y, 100.0f + 50.0f * float(i), 1.0f);
    EXPECT_EQ(queued[i].color, D3DXVECTOR4(1, 1, 1, 1));
  }
  debug->Clear();
  // Without a camera, nothing is queued even though debug info is still on.
  fader.UpdateAndDraw(nullptr);  // no camera: nothing
  EXPECT_TRUE(debug->GetQueuedText().GetQueued().empty());
}

// ---- the application over scenes with the features' objects ----

// An object at (x, 0, 0), so that a draw tells its object by the world translation.
void AddAt(ScenePack::Scene& scene, const std::string& name, float x, const std::vector<MeshSpec>& meshes) {
  ScenePack::GeomObject* geom = AddGeom(scene, name, "", meshes);
  geom->mutable_object()->clear_matrixframe();
  SetNode(geom->mutable_object(), name, "", {{0, Translation(x, 0, 0)}});
}

// Rays at 301..304, steam at 401..403, the sun at 200, all shifted by `shift`.
ScenePack::Scene FeaturesOutside(bool sun = true, float shift = 0.0f) {
  ScenePack::Scene scene;
  AddImage(scene, "ray.png", 0x80FFFFFF);
  AddImage(scene, "sun.png", 0xFFFFFF00);
  AddImage(scene, "steam.png", 0xFFC0C0C0);
  AddMaterial(scene, "RayMat", {"ray.png"}, "DiffuseAlpha");
  AddMaterial(scene, "SunMat", {"sun.png"}, "Diffuse");
  AddMaterial(scene, "SteamMat", {"steam.png", "steam.png"}, "Diffuse");
  for (int i = 1; i <= 3; ++i) AddAt(scene, "bb_Ray0" + std::to_string(i), shift + 300.0f + float(i), {Pane(1, "RayMat")});
  AddAt(scene, "bb_RayX", shift + 304.0f, {Pane(1, "RayMat")});
  AddAt(scene, "bb_Hot_air01", shift + 401.0f, {Pane(1, "SteamMat"), Pane(0.5f, "SteamMat")});
  AddAt(scene, "bb_Hot_air02", shift + 402.0f, {Pane(1, "SteamMat")});
  AddAt(scene, "Xbb_Hot_air03", shift + 403.0f, {Pane(1, "SteamMat")});
  if (sun) AddAt(scene, "Sun_01", shift + 200.0f, {Pane(1, "SunMat"), Pane(2, "SunMat")});
  return scene;
}

// My_Skybox carries the sky text only inside its name, so it must stay out of the sky list.
ScenePack::Scene FeaturesSky() {
  ScenePack::Scene scene;
  AddImage(scene, "sky.png", 0xFF4080FF);
  AddMaterial(scene, "SkyMat", {"sky.png"}, "Diffuse");
  AddAt(scene, "Skybox_Front", 101.0f, {Box(50, "SkyMat")});
  AddAt(scene, "SkyboxTop", 102.0f, {Box(50, "SkyMat")});
  AddAt(scene, "My_Skybox", 103.0f, {Box(50, "SkyMat")});
  return scene;
}

// The sky load's texture settings, as the loading progress sees them.
class FeaturesLumivale : public TestLumivale {
public:
  // Records the global mip level count and the size modifier in force at every progress call, then
  // lets the base class decide the return value.
  int OnLoadingProgress(unsigned done, unsigned total) override {
    progress.push_back({GetTextureMipLevels(), Map::GetTextureSizeModifier()});
    return TestLumivale::OnLoadingProgress(done, total);
  }
  std::vector<std::pair<int, Map::CTextureSizeModifier*>> progress;
};

class SceneFeatures : public ::testing::Test {
protected:
  // Writes every input the application loads. blendadd_enable.txt names Glow_01, which the
  // hostile-values test later looks up in the main scene. CameraGroups.txt uses CRLF line ends.
  void SetUp() override {
    UseTestClock();
    d3dtest::ResetTestControl();
    folder_.reset(new InputFolder());
    folder_->WriteScene("Lumivale.SSS", ProductScene());
    folder_->WriteScene("Outside.SSS", FeaturesOutside());
    folder_->WriteScene("Skybox.sss", FeaturesSky());
    folder_->WriteText("blendadd_enable.txt", "Glow_01\n");
    folder_->WriteText("CameraGroups.txt", "Start groups: 2\r\nCycled groups: 4\r\n");
  }
  void TearDown() override {
    // Device objects are destroyed while the application still exists, before it is freed.
    if (app_) {
      app_->DestroyDeviceObjects();
      app_.reset();
    }
    folder_.reset();
  }

  // Can be called again within a test: the earlier application's device objects are destroyed
  // before it is replaced. The new one gets a 320 × 240 device and the feature settings.
  FeaturesLumivale& App() {
    if (app_) app_->DestroyDeviceObjects();
    app_.reset(new FeaturesLumivale());
    AttachDevice(*app_, 320, 240, true);
    UseFeatureTestSettings(*app_);
    return *app_;
  }

  // Whether any part of the object is in the queue.
  static bool Queued(const RenderQueue& queue, GeomObject* object) {
    for (unsigned i = 0; i < object->GetPartCount(); ++i)
      for (RenderQueueObjectPart* part : queue.GetParts())
        if (part == object->GetPart(i)) return true;
    return false;
  }

  std::unique_ptr<InputFolder> folder_;
  std::unique_ptr<FeaturesLumivale> app_;
};

TEST_F(SceneFeatures, SkyListAndSunSetUp) {
  FeaturesLumivale& app = App();
  // What the player's start-up leaves: the tuned mip count and the application as size modifier.
  const int mipLevels = GetTextureMipLevels();
  SetTextureMipLevels(3);
  Map::SetTextureSizeModifier(&app);
  app.LoadScene();
  Scene& sky = *app.m_pSkyScene;
  // Whole names only: "My_Skybox" stays out.
  EXPECT_EQ(app.m_SkyItems.GetSize(), 2u);
  for (const char* name : {"Skybox_Front", "SkyboxTop"}) {
    GeomObject* object = sky.GetGeomObject(name);
    EXPECT_TRUE(Queued(app.m_SkyItems, object)) << name;
    EXPECT_FALSE(Queued(sky.GetRenderQueue(), object)) << name;
    EXPECT_EQ(object->m_dwZWriteEnable, DWORD(FALSE));
    const DiffuseMap& diffuse = object->GetMesh(0)->GetMaterial()->GetEffectState().Diffuse;
    EXPECT_EQ(diffuse.GetAddressU(), DWORD(D3DTADDRESS_CLAMP));
    EXPECT_EQ(diffuse.GetAddressV(), DWORD(D3DTADDRESS_CLAMP));
    EXPECT_FALSE(object->GetMesh(0)->m_bFrustumTest);
  }
  EXPECT_FALSE(Queued(app.m_SkyItems, sky.GetGeomObject("My_Skybox")));

  // The sky's items loaded with one mip level and no size modifier; both restored afterwards.
  Scene probe(app.m_pd3dDevice);
  // Parsing the sky file alone gives the number of progress calls its items make. The sky loads
  // last, so exactly the final `skyItems` progress entries must show one mip level and no size
  // modifier, and every earlier entry must not.
  const size_t skyItems = probe.ParseSceneFile("Skybox.sss");
  ASSERT_GT(app.progress.size(), skyItems);
  for (size_t i = 0; i < app.progress.size(); ++i) {
    const bool inSky = i >= app.progress.size() - skyItems;
    EXPECT_EQ(app.progress[i].first == 1 && app.progress[i].second == nullptr, inSky) << i;
  }
  EXPECT_EQ(Map::GetTextureSizeModifier(), static_cast<Map::CTextureSizeModifier*>(&app));
  EXPECT_EQ(GetTextureMipLevels(), 3);
  // Put the globals back to their start values; the application is about to be replaced.
  Map::SetTextureSizeModifier(nullptr);
  SetTextureMipLevels(mipLevels);

  GeomObject* sun = app.m_pMainScene->GetGeomObject("Sun_01");
  // The sun blends additively (source alpha, one) and does not write depth; it stays hidden
  // outside its own draw step.
  EXPECT_TRUE(sun->m_bSrcBlend && sun->m_dwSrcBlend == D3DBLEND_SRCALPHA);
  EXPECT_TRUE(sun->m_bDestBlend && sun->m_dwDestBlend == D3DBLEND_ONE);
  EXPECT_TRUE(sun->m_bAlphaBlend && sun->m_bAlphaBlendValue);
  EXPECT_EQ(sun->m_dwZWriteEnable, DWORD(FALSE));
  EXPECT_FALSE(sun->m_bVisible);
  for (unsigned i = 0; i < 2; ++i) {
    EXPECT_FALSE(sun->GetMesh(i)->m_bFrustumTest);
    EXPECT_EQ(sun->GetMesh(i)->GetMaterial()->GetEffectState().effectNameTemplate, "Basic.*");
    EXPECT_FALSE(sun->GetMesh(i)->GetMaterial()->IsDirty());
  }
  MaterialEffectState& state = sun->GetMesh(0)->GetMaterial()->GetEffectState();
  EXPECT_EQ(state.DiffuseAlpha.GetAlpha(), 255);

  const struct {
    const char* key;
    float value;
    int expected;  // Diffuse alpha or the ambient's red byte
  } cases[] = {{"Sun.alpha", 1.2f, 255},    {"Sun.alpha", -0.1f, 0},      {"Sun.alpha", 0.5f, 127},
               {"Sun.color.r", 0.5f, 128},  {"Sun.color.r", 0.001f, 0},   {"Sun.color.r", 1.0f, 255},
               {"Sun.color.r", 3.0f, 255},  {"Sun.color.r", -0.5f, 0}};
  for (const auto& c : cases) {
    Change(app.m_Tuning, c.key, c.value);
    // Character 4 follows "Sun." and is 'a' only for Sun.alpha; for the colour, the red byte is
    // bits 16..23 of the ambient.
    const int got = c.key[4] == 'a' ? int(state.Diffuse.GetAlpha()) : int((sun->GetAmbient() >> 16) & 0xFF);
    EXPECT_EQ(got, c.expected) << c.key << " " << c.value;
    EXPECT_TRUE(sun->HasAmbient());
    EXPECT_EQ(sun->GetAmbient() >> 24, 255u);
  }
  // The scale replaces whatever rotation and translation the local matrix had.
  D3DXMATRIX turned;
  D3DXMatrixRotationZ(&turned, 1.0f);
  turned._41 = 5.0f;
  // A rotation about Z plus a translation of 5 in x, so the check shows the scale handler keeps
  // neither.
  sun->SetLocalMatrix(turned);
  Change(app.m_Tuning, "Sun.scale", 8.0f);
  D3DXMATRIX scale;
  D3DXMatrixScaling(&scale, 8, 8, 8);
  // A byte-wise compare: the result must be exactly the scaling matrix, with no leftover rotation
  // or translation.
  EXPECT_EQ(std::memcmp(&sun->GetLocalMatrix(), &scale, sizeof scale), 0);

  // Without "Sun_01" no sun key is made.
  folder_->WriteScene("Outside.SSS", FeaturesOutside(false));
  FeaturesLumivale& sunless = App();
  sunless.LoadScene();
  EXPECT_FALSE(sunless.m_Tuning.HasParameter("Sun.scale"));
  EXPECT_FALSE(sunless.m_Tuning.HasParameter("Sun.alpha"));
}

TEST_F(SceneFeatures, SunRaysTheirCopiesListSpawnerAndTheOffBranch) {
  FeaturesLumivale& app = App();
  // The flag is set only by loading a scene that has rays.
  EXPECT_FALSE(app.m_bSunRays);
  app.LoadScene();
  EXPECT_TRUE(app.m_bSunRays);
  Scene& scene = *app.m_pMainScene;
  Material* shared = scene.GetMaterial("RayMat");
  std::set<Material*> copies;
  for (const char* name : {"bb_Ray01", "bb_Ray02", "bb_Ray03", "bb_RayX"}) {
    GeomObject* ray = scene.GetGeomObject(name);
    EXPECT_TRUE(ray->m_bAlphaBlend && ray->m_bAlphaBlendValue) << name;
    // For each ray, alpha blending is on and alpha testing is off, with additive blending.
    EXPECT_TRUE(ray->m_bAlphaTest && ray->m_dwAlphaTest == FALSE) << name;
    EXPECT_TRUE(ray->m_bSrcBlend && ray->m_dwSrcBlend == D3DBLEND_SRCALPHA) << name;
    EXPECT_TRUE(ray->m_bDestBlend && ray->m_dwDestBlend == D3DBLEND_ONE) << name;
    Material* material = ray->GetMesh(0)->GetMaterial();
    // Every ray gets its own copy of RayMat, named after the ray, which gives four distinct copies
    // in total.
    EXPECT_NE(material, shared);
    EXPECT_EQ(material->GetName(), std::string("RayMat_") + name);
    copies.insert(material);
    EXPECT_TRUE(Queued(app.m_SunRayList, ray)) << name;
    EXPECT_FALSE(Queued(scene.GetRenderQueue(), ray)) << name;
  }
  EXPECT_EQ(copies.size(), 4u);
  ASSERT_EQ(app.m_SunRaySpawner.GetItems().size(), 3u) << "only bb_Ray + digits get items";
  for (const RandomEventItem& item : app.m_SunRaySpawner.GetItems()) {
    EXPECT_NE(item.m_pObject->GetName(), "bb_RayX");
    EXPECT_FALSE(item.m_pObject->m_bVisible);
    EXPECT_EQ(item.m_fMaxOpacity, 1.0f);  // the handlers ran after the items existed
    EXPECT_EQ(item.m_fHideDistanceMax, 4.0f);
  }
  // 4.9 truncates to an initial count of 4; the maximum keeps the 9 it already had.
  Change(app.m_Tuning, "SunRays.NumSimulateousRays.Min", 4.9f);
  EXPECT_EQ(app.m_SunRaySpawner.GetInitialCount(), 4);
  EXPECT_EQ(app.m_SunRaySpawner.GetMaximumCount(), 9);
  Change(app.m_Tuning, "SunRays.MaxOpacity", 0.3f);
  for (const RandomEventItem& item : app.m_SunRaySpawner.GetItems()) EXPECT_EQ(item.m_fMaxOpacity, 0.3f);

  // The switch's off branch: every "bb_Ray.*" hidden and out of the main queue.
  for (const char* name : {"bb_Ray01", "bb_RayX"}) {
    GeomObject* ray = scene.GetGeomObject(name);
    ray->SetVisible(true, true);
    scene.GetRenderQueue().Add(ray);
  }
  app.HideSunRays();
  for (const auto& entry : SelectObjectsByName<GeomObject>(scene, "bb_Ray.*")) {
    EXPECT_FALSE(entry.second->m_bVisible) << entry.first;
    EXPECT_FALSE(Queued(scene.GetRenderQueue(), entry.second)) << entry.first;
  }
}

TEST_F(SceneFeatures, SteamCopiesPerMeshAndRandomRatesInRegistrationOrder) {
  FeaturesLumivale& app = App();
  app.LoadScene();
  Scene& scene = *app.m_pMainScene;
  std::vector<Material*> copies;
  for (const char* name : {"bb_Hot_air01", "bb_Hot_air02"}) {
    GeomObject* steam = scene.GetGeomObject(name);
    // GetMesh returns null past the last mesh, which ends the walk; bb_Hot_air01 contributes two
    // copies and bb_Hot_air02 one.
    for (unsigned i = 0; Mesh* mesh = steam->GetMesh(i); ++i) {
      Material* copy = mesh->GetMaterial();
      EXPECT_NE(copy, scene.GetMaterial("SteamMat"));
      EXPECT_EQ(copy->GetName(), std::string("SteamMat_") + name);
      EXPECT_EQ(copy->GetEffectState().effectNameTemplate, "Steam");
      EXPECT_FALSE(copy->IsDirty());
      copies.push_back(copy);
    }
    EXPECT_EQ(steam->m_dwZWriteEnable, DWORD(FALSE));
    EXPECT_TRUE(Queued(app.m_SteamList, steam));
    EXPECT_FALSE(Queued(scene.GetRenderQueue(), steam));
  }
  ASSERT_EQ(copies.size(), 3u);
  EXPECT_NE(copies[0], copies[1]) << "two meshes sharing a material get a copy each";
  GeomObject* other = scene.GetGeomObject("Xbb_Hot_air03");
  // The object outside the name pattern keeps the shared material and stays in the main queue.
  EXPECT_EQ(other->GetMesh(0)->GetMaterial(), scene.GetMaterial("SteamMat"));
  EXPECT_TRUE(Queued(scene.GetRenderQueue(), other));

  // One change draws a rate and an offset per copy, in registration order.
  const struct {
    float from, to;
  } changes[] = {{20, 40}, {30, 30}, {50, 10}};
  for (const auto& c : changes) {
    *app.m_Tuning.Get("Steam.FPS_From", 0) = c.from;
    srand(1);
    std::vector<std::pair<float, float>> expected;
    // The expected values for each copy in registration order: one RandomRange for the rate, then
    // one rand() scaled by 0.00030518509, which is 10 × 3.0518509e-05, giving an offset in 0..10.
    // The handler stores that offset as a negative frame time. The {50, 10} row shows reversed
    // bounds are accepted.
    for (size_t i = 0; i < copies.size(); ++i) {
      const float rate = RandomEventSpawner::RandomRange(c.from, c.to);
      expected.push_back({rate, float(rand()) * 0.00030518509f});
    }
    srand(1);
    Change(app.m_Tuning, "Steam.FPS_To", c.to);
    for (size_t i = 0; i < copies.size(); ++i) {
      DiffuseMap& diffuse = copies[i]->GetEffectState().Diffuse;
      EXPECT_EQ(diffuse.GetFrameRate(), expected[i].first) << i;
      EXPECT_EQ(float(diffuse.GetFrameTime()), -expected[i].second) << i;
      if (c.from == c.to) {
        EXPECT_EQ(diffuse.GetFrameRate(), 30.0f);
      }
      EXPECT_GE(expected[i].second, 0.0f);
      EXPECT_LE(expected[i].second, 10.0f);
    }
  }
}

TEST_F(SceneFeatures, TuningHandlersOfTheCameras) {
  FeaturesLumivale& app = App();
  app.LoadScene();
  app.UpdateCamera();
  // UpdateCamera must run first so a current camera exists.
  const CameraInfoPtr current = app.m_CameraControl.GetCurrentCamera();
  ASSERT_TRUE(current);
  Camera* shown = current->GetCamera();
  CameraInfoPtr other;
  // Camera_04_01 is found by name among the selectable cameras; the test requires it to be a
  // different camera from the one shown.
  for (size_t i = 0; i < app.m_CameraControl.GetCameraCount(); ++i)
    if (app.m_CameraControl.GetCamera(i)->GetCamera()->GetName() == "Camera_04_01") other = app.m_CameraControl.GetCamera(i);
  ASSERT_TRUE(other);
  ASSERT_NE(other, current);

  // A camera not shown: only its record changes.
  const float cycleLength = app.m_CameraControl.GetCycleLength();
  const float speed = shown->GetMatrixAnimationSpeed();
  const float currentCycle = current->GetCycleTime();
  Change(app.m_Tuning, "CameraSelector.CycleTimes.Camera_04_01", 12.0f);
  EXPECT_EQ(other->GetCycleTime(), 12.0f);
  EXPECT_EQ(app.m_CameraControl.GetCycleLength(), cycleLength);
  EXPECT_EQ(shown->GetMatrixAnimationSpeed(), speed);
  EXPECT_EQ(current->GetCycleTime(), currentCycle);

  Camera* first = app.m_pMainScene->GetCamera("Camera_01_01");
  Change(app.m_Tuning, "CameraSettings.Camera_01_01.Start.FOV", 90.0f);
  // 90 degrees is stored in the start look as pi / 2 radians.
  EXPECT_FLOAT_EQ(app.m_CameraSettings[first].start.look.fov, 1.5707963f);

  // The near plane rebuilds every selectable camera's projection, shown or not.
  Change(app.m_Tuning, "ControlledCamera.NearPlane", 2.0f);
  for (size_t i = 0; i < app.m_CameraControl.GetCameraCount(); ++i) {
    Camera* camera = app.m_CameraControl.GetCamera(i)->GetCamera();
    const D3DXMATRIX& p = camera->GetProjectionMatrix();
    EXPECT_EQ(camera->GetNearPlane(), 2.0f) << camera->GetName();
    // In a left-handed perspective projection, _43 equals −near × _33, so this shows a near plane
    // of 2 in every selectable camera's projection matrix.
    EXPECT_NEAR(p._43, -2.0f * p._33, 1e-4f) << camera->GetName();
  }
}

// Each row first returns the counts to 5 and 9, so the hostile values below are real changes. NaN
// gives counts and alphas of 0. +INF and 1e30 saturate to INT_MAX and 255, while −INF gives
// INT_MIN and 0. The log mark is taken only after the reset, so only the four hostile changes are
// counted.
TEST_F(SceneFeatures, HostileTuningValuesSaturateWithOneLineEach) {
  FeaturesLumivale& app = App();
  app.LoadScene();
  MaterialEffectState& sun = app.m_pMainScene->GetGeomObject("Sun_01")->GetMesh(0)->GetMaterial()->GetEffectState();
  MaterialEffectState& glow = app.m_pMainScene->GetGeomObject("Glow_01")->GetMesh(0)->GetMaterial()->GetEffectState();
  const struct {
    float value;
    int count, alpha, blendAdd;
  } cases[] = {{NAN, 0, 0, 0}, {INFINITY, INT_MAX, 255, 255}, {-INFINITY, INT_MIN, 0, 0}, {1e30f, INT_MAX, 255, 255}};
  for (const auto& c : cases) {
    Change(app.m_Tuning, "SunRays.NumSimulateousRays.Min", 5.0f);
    Change(app.m_Tuning, "SunRays.NumSimulateousRays.Max", 9.0f);
    const LogMark mark;
    Change(app.m_Tuning, "SunRays.NumSimulateousRays.Min", c.value);
    Change(app.m_Tuning, "SunRays.NumSimulateousRays.Max", c.value);
    Change(app.m_Tuning, "Sun.alpha", c.value);
    Change(app.m_Tuning, "BlendAdd.Glow_01.alpha", c.value);
    const std::string log = mark.Since();
    // Both counts take the same saturated value, because Min and Max were both set to it.
    EXPECT_EQ(app.m_SunRaySpawner.GetInitialCount(), c.count) << c.value;
    EXPECT_EQ(app.m_SunRaySpawner.GetMaximumCount(), c.count) << c.value;
    EXPECT_EQ(sun.Diffuse.GetAlpha(), c.alpha) << c.value;
    EXPECT_EQ(glow.Diffuse.GetAlpha(), c.blendAdd) << c.value;
    const std::string line = "Tuning value out of range (saturated): ";
    // The second count change meets both values: one line naming both keys.
    EXPECT_EQ(CountOf(log, line + "SunRays.NumSimulateousRays.Min\n"), 1) << log;
    // The Min change meets only its own bad value, since Max is still 9, while the Max change
    // meets both.
    EXPECT_EQ(CountOf(log, line + "SunRays.NumSimulateousRays.Min, SunRays.NumSimulateousRays.Max\n"), 1) << log;
    EXPECT_EQ(CountOf(log, line + "Sun.alpha\n"), 1) << log;
    EXPECT_EQ(CountOf(log, line + "BlendAdd.Glow_01.alpha\n"), 1) << log;
    EXPECT_EQ(CountOf(log, line), 4) << log;
  }
  // Sane values again: no line.
  const LogMark mark;
  Change(app.m_Tuning, "Sun.alpha", 0.5f);
  // A value a little above 1 gives 255 without writing an out-of-range line.
  Change(app.m_Tuning, "BlendAdd.Glow_01.alpha", 1.003f);
  EXPECT_EQ(glow.Diffuse.GetAlpha(), 255);
  EXPECT_EQ(CountOf(mark.Since(), "Tuning value out of range"), 0);
}

// What the frame log shows of one frame: each object drawn (its world transform set, whether or not
// its material has passes on this device) with the translation's x and the projection in force, the
// FOGENABLE calls and the screen quads.
struct FrameEvent {
  // kind tells an object draw from a screen quad or a fog switch; x is the world translation's x;
  // p33 and p43 are taken from the projection last set.
  enum Kind { Object, Quad, FogOn, FogOff } kind;
  float x, p33, p43;
  d3dtest::DrawCall call;
};

// The log keeps every argument as a DWORD; memcpy reads the float bits back without breaking
// aliasing rules.
float FloatOf(DWORD bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// Walks the log in order. It remembers the last projection's _33 and _43 and the last world _41,
// so each event carries the state in force when it happened. Argument 0 is the transform type and
// the next 16 are the matrix row by row: _33 is argument 11, _41 is 13 and _43 is 15. p33 starts
// at 1, so an object drawn before any projection is not taken for a sky draw.
std::vector<FrameEvent> FrameEvents(const std::vector<d3dtest::LogEntry>& log) {
  std::vector<FrameEvent> events;
  float x = 0, p33 = 1, p43 = 0;
  for (const auto& e : log) {
    if (e.kind == d3dtest::LogKind::SetCall && e.name == "SetTransform" && e.args.size() == 17) {
      if (e.args[0] == D3DTS_PROJECTION) p33 = FloatOf(e.args[11]), p43 = FloatOf(e.args[15]);
      if (e.args[0] == D3DTS_WORLD) {
        x = FloatOf(e.args[13]);
        events.push_back({FrameEvent::Object, x, p33, p43, e.call});
      }
    } else if (e.kind == d3dtest::LogKind::SetCall && e.name == "SetRenderState" && e.args[0] == D3DRS_FOGENABLE) {
      events.push_back({e.args[1] ? FrameEvent::FogOn : FrameEvent::FogOff, x, p33, p43, e.call});
    } else if (e.kind == d3dtest::LogKind::Draw && e.call == d3dtest::DrawCall::IndexedPrimitiveUP) {
      events.push_back({FrameEvent::Quad, x, p33, p43, e.call});
    }
  }
  return events;
}

// No frustum tests: every feature object draws wherever the test put it.
void DrawEverywhere(Scene& scene) {
  for (const auto& entry : SelectObjectsByName<GeomObject>(scene, ".*"))
    for (unsigned i = 0; Mesh* mesh = entry.second->GetMesh(i); ++i) mesh->m_bFrustumTest = false;
}

TEST_F(SceneFeatures, AWholeFrameDrawsInTheFixedOrder) {
  FeaturesLumivale& app = App();
  app.LoadScene();
  DrawEverywhere(*app.m_pMainScene);
  DrawEverywhere(*app.m_pSkyScene);
  // Discards the draw log of the load, so the log that follows holds one frame only.
  d3dtest::TakeDrawLog(app.m_pd3dDevice);
  d3dtest::RecordSetCalls(app.m_pd3dDevice, true);
  app.RenderScene();
  d3dtest::RecordSetCalls(app.m_pd3dDevice, false);
  const std::vector<FrameEvent> events = FrameEvents(d3dtest::TakeDrawLog(app.m_pd3dDevice));

  // Phases: 0 sky, 1 sun, 2 scene, 3 fog on, 4 fog off, 5 steam, 6 rays, 7 glare quad.
  std::vector<int> phases;
  std::string trace;
  bool sceneSeen = false;
  for (const FrameEvent& e : events) {
    int phase = -1;
    if (e.kind == FrameEvent::FogOn || e.kind == FrameEvent::FogOff) {
      // Fog switches made before the first scene object are skipped, so phases 3 and 4 are the
      // ones that follow the scene.
      if (!sceneSeen) continue;  // the frame's own fog set-up and the sun step's
      phase = e.kind == FrameEvent::FogOn ? 3 : 4;
    } else if (e.kind == FrameEvent::Quad) {
      phase = 7;
    } else if (e.x > 100 && e.x < 110) {
      phase = 0;
    } else if (e.p33 == 0.0f) {
      phase = 1;  // the sun: its scale handler replaced its translation
    } else if (e.x > 400 && e.x < 403) {
      phase = 5;
    } else if (e.x > 300 && e.x < 305) {
      phase = 6;
    } else {
      phase = 2;
      sceneSeen = true;
    }
    // The sky and the sun are drawn under the sky projection, while every later object is drawn
    // under the camera's projection.
    if (phase <= 1) {
      EXPECT_EQ(e.p33, 0.0f) << "the sky's projection has no far plane";
      EXPECT_EQ(e.p43, 0.99999899f);
    } else if (e.kind == FrameEvent::Object) {
      EXPECT_NE(e.p33, 0.0f) << "the camera's projection is back, x " << e.x;
    }
    phases.push_back(phase);
    trace += std::to_string(phase) + "(" + std::to_string(int(e.x)) + ") ";
  }
  // Sorted phases mean every event of one phase comes before any event of the next: sky, sun,
  // scene, fog on, fog off, steam, rays, then the glare quad.
  EXPECT_TRUE(std::is_sorted(phases.begin(), phases.end())) << trace;
  // Two sky boxes, the sun's first mesh, three steam meshes, the spawned rays and bb_RayX.
  EXPECT_EQ(std::count(phases.begin(), phases.end(), 0), 2) << trace;
  // Sun_01 has two meshes, yet only one sun draw is expected.
  EXPECT_EQ(std::count(phases.begin(), phases.end(), 1), 1) << trace;
  EXPECT_EQ(std::count(phases.begin(), phases.end(), 3), 1) << trace;
  EXPECT_EQ(std::count(phases.begin(), phases.end(), 4), 1) << trace;
  EXPECT_EQ(std::count(phases.begin(), phases.end(), 5), 3) << trace;
  EXPECT_EQ(std::count(phases.begin(), phases.end(), 6), 4) << trace;
  EXPECT_EQ(std::count(phases.begin(), phases.end(), 7), 1) << trace;
  EXPECT_GT(std::count(phases.begin(), phases.end(), 2), 0) << trace;
  EXPECT_FALSE(app.m_pMainScene->GetGeomObject("Sun_01")->m_bVisible) << "visible only around its draw";
}

TEST_F(SceneFeatures, TwoLoadsDrawOnlyTheSecondScenesObjects) {
  FeaturesLumivale& app = App();
  app.LoadScene();
  for (int frame = 0; frame < 3; ++frame) {
    StepClock(0.04f);
    // Three frames on the first load let its handlers, lists and spawner run before the reload.
    app.RenderScene();
  }
  // The second load moves every feature 1000 further along x, so any draw between 200 and 500 can
  // only come from the first load.
  folder_->WriteScene("Outside.SSS", FeaturesOutside(true, 1000.0f));
  app.LoadScene();
  DrawEverywhere(*app.m_pMainScene);
  DrawEverywhere(*app.m_pSkyScene);
  // Handlers of the first load must not reach its freed objects.
  for (const char* key : {"Sun.alpha", "Sun.scale", "Steam.FPS_To", "SunRays.MaxOpacity", "BlendAdd.Glow_01.alpha",
                          "Glare.Color.a"})
    Change(app.m_Tuning, key, 0.5f);
  app.m_Tuning.Update();

  Scene& scene = *app.m_pMainScene;
  // Every part of every object now in either scene; each entry of the three feature lists must be
  // one of them.
  std::set<RenderQueueObjectPart*> current;
  for (Scene* s : {&scene, app.m_pSkyScene})
    for (const auto& entry : SelectObjectsByName<GeomObject>(*s, ".*"))
      for (unsigned i = 0; i < entry.second->GetPartCount(); ++i) current.insert(entry.second->GetPart(i));
  for (const RenderQueue* list : {&app.m_SkyItems, &app.m_SunRayList, &app.m_SteamList}) {
    for (RenderQueueObjectPart* part : list->GetParts()) EXPECT_EQ(current.count(part), 1u);
  }
  // The sizes match one load's content, with nothing left over from the first: two sky boxes, four
  // rays, three steam objects.
  EXPECT_EQ(app.m_SkyItems.GetSize(), 2u);
  EXPECT_EQ(app.m_SunRayList.GetSize(), 4u);
  EXPECT_EQ(app.m_SteamList.GetSize(), 3u);
  ASSERT_EQ(app.m_SunRaySpawner.GetItems().size(), 3u);
  for (const RandomEventItem& item : app.m_SunRaySpawner.GetItems())
    EXPECT_EQ(scene.GetGeomObject(item.m_pObject->GetName()), item.m_pObject);

  d3dtest::TakeDrawLog(app.m_pd3dDevice);
  d3dtest::RecordSetCalls(app.m_pd3dDevice, true);
  for (int frame = 0; frame < 3; ++frame) {
    StepClock(0.04f);
    app.RenderScene();
  }
  d3dtest::RecordSetCalls(app.m_pd3dDevice, false);
  int features = 0;
  for (const FrameEvent& e : FrameEvents(d3dtest::TakeDrawLog(app.m_pd3dDevice))) {
    if (e.kind != FrameEvent::Object) continue;
    // A first-load feature would be drawn between 200 and 500; second-load features lie above 1000
    // and are counted, so at least one of them must be drawn.
    EXPECT_FALSE(e.x >= 200 && e.x < 500) << "a draw of the first load at x " << e.x;
    features += e.x > 1000 ? 1 : 0;
  }
  EXPECT_GT(features, 0);
}

}  // namespace
