// The figures walking in the player's scene on gl: the player's own unit controller (made while the
// scene loads) runs the shipped "Units.lua" over the generated walk surface for 20 s of testing-mode
// frames, a picture every 2 s.
// A figure's root is followed on screen through each frame's cached view and projection, so the
// camera's own drift cancels out; the same instant drawn without the figure shows where it stands.
// The pictures and their contact sheet stay in the proof folder.
#include "scene_gl_harness.h"

#include "engine/render/DeviceStateManager.h"
#include "engine/scene/GeomObject.h"
#include "engine/scripting/Unit.h"
#include "engine/scripting/UnitController.h"
#include "engine/scripting/UnitManager.h"
#include "tests/support/log_mark.h"

#include <cmath>
#include <cstdio>
#include <vector>

WORD GetTranslationResourceId() { return 111; }

namespace {

constexpr int kSeconds = 20;
constexpr int kFramesPerPicture = 50;  // 2 s
constexpr int kFramesPerSecond = 25;

struct ScreenPoint {
  float x = 0.0f, y = 0.0f;
  bool inView = false;
};

// A world point through the cached VIEW and PROJECTION onto the 640 x 480 viewport.
ScreenPoint Project(const D3DXVECTOR3& world) {
  CDeviceStateManager* cache = CDeviceStateManager::Instance();
  D3DXMATRIX viewProjection = cache->GetTransform(D3DTS_VIEW) * cache->GetTransform(D3DTS_PROJECTION);
  D3DXVECTOR4 clip;
  D3DXVec3Transform(&clip, &world, &viewProjection);
  ScreenPoint p;
  if (!(clip.w > 1e-4f)) return p;
  p.x = (clip.x / clip.w * 0.5f + 0.5f) * float(scenegl::kWidth);
  p.y = (0.5f - clip.y / clip.w * 0.5f) * float(scenegl::kHeight);
  p.inView = p.x >= 0.0f && p.x < float(scenegl::kWidth) && p.y >= 0.0f && p.y < float(scenegl::kHeight);
  return p;
}

D3DXVECTOR3 RootPoint(const CUnit* unit) {
  const D3DXMATRIX& m = unit->m_pRootDummy->GetWorldMatrix();
  return D3DXVECTOR3(m._41, m._42, m._43);
}

float Distance(const ScreenPoint& a, const ScreenPoint& b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace

TEST(UnitsProof, TheFiguresWalkOverTheSurfaceInTheDrawnScene) {
  SCENEGL_SKIP_UNLESS_READY();
  const testlog::LogMark mark;
  scenegl::GlScene scene(LUMIVALE_PROOF_DIR);
  srand(1);  // the son walks towards the camera's left for the whole run
  ASSERT_TRUE(scene.Create());
  scene.Change("CameraSelector.InitialCameraGroup", 4.0f);
  UnitController* controller = scene.App().m_pUnitController;
  ASSERT_NE(controller, nullptr);
  ASSERT_TRUE(controller->IsReady());
  UnitManager* manager = controller->GetManager();
  ASSERT_NE(manager, nullptr);
  const std::vector<CUnit*> units = manager->GetUnits();
  ASSERT_EQ(units.size(), 2u);
  for (CUnit* unit : units) ASSERT_NE(unit->m_pRootDummy, nullptr) << unit->m_sName;
  WalkSurface* surface = controller->GetWalkSurface();
  ASSERT_TRUE(surface->IsInitialized());
  GeomObject* walkObject = scene.MainScene().GetGeomObject("Walk_surface_01");
  ASSERT_NE(walkObject, nullptr);
  EXPECT_FALSE(walkObject->IsVisible());

  // Each root against the surface under it, every frame.
  int offSurface = 0;
  auto checkSurface = [&](int frame) {
    for (CUnit* unit : units) {
      const D3DXVECTOR3 root = RootPoint(unit);
      D3DXVECTOR3 ground;
      const bool on = surface->GetSurfacePosition(&ground, root.x, root.y);
      if (!on || !(std::fabs(ground.z - root.z) <= 1e-3f)) {
        if (++offSurface <= 5)
          ADD_FAILURE() << unit->m_sName << " at frame " << frame << " (" << root.x << ", " << root.y << ", "
                        << root.z << ") surface " << on << " z " << ground.z;
      }
    }
  };

  scene.Step(1);
  checkSurface(0);
  const D3DXVECTOR3 start[2] = {RootPoint(units[0]), RootPoint(units[1])};
  // Per picture and figure: the root's screen point and the start point's under that frame's camera.
  std::vector<ScreenPoint> now[2], fromStart[2];
  for (int frame = 1;; ++frame) {
    // The first picture at 2 s: before it the loading screen fades out.
    if (frame % kFramesPerPicture == 1 && frame > 1) {
      char name[32];
      std::snprintf(name, sizeof(name), "units-%02ds", (frame - 1) / kFramesPerSecond);
      scene.Capture(name);
      for (int u = 0; u < 2; ++u) {
        now[u].push_back(Project(RootPoint(units[size_t(u)])));
        fromStart[u].push_back(Project(start[u]));
      }
    }
    if (frame > kSeconds * kFramesPerSecond) break;
    scene.Step(1);
    checkSurface(frame);
  }
  EXPECT_EQ(offSurface, 0);

  // The figure whose root stays in view in every picture.
  int followed = -1;
  for (int u = 0; u < 2 && followed < 0; ++u) {
    bool always = true;
    for (const ScreenPoint& p : now[u]) always = always && p.inView;
    if (always) followed = u;
  }
  std::string tracks;
  for (int u = 0; u < 2; ++u) {
    tracks += units[size_t(u)]->m_sName + ":";
    for (const ScreenPoint& p : now[u])
      tracks += " (" + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)) + (p.inView ? ")" : ")out");
    tracks += "\n";
  }
  std::printf("screen points, a picture every 2 s:\n%s", tracks.c_str());
  ASSERT_GE(followed, 0) << "neither figure stays in view";
  CUnit* figure = units[size_t(followed)];
  int movingPairs = 0;
  float farthest = 0.0f;
  std::string track;
  for (size_t i = 0; i < now[followed].size(); ++i) {
    const ScreenPoint& p = now[followed][i];
    track += " (" + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)) + ")";
    if (i > 0 && Distance(p, now[followed][i - 1]) >= 8.0f) ++movingPairs;
    farthest = std::max(farthest, Distance(p, fromStart[followed][i]));
  }
  EXPECT_GE(movingPairs, 3) << figure->m_sName << track;
  EXPECT_GE(farthest, 30.0f) << figure->m_sName << track;

  // The last instant with and without the figure: the difference gathers round its feet.
  scene.RenderAgain();
  const scenegl::Picture with = scene.Capture("units-figure-shown");
  const D3DXVECTOR3 feet = RootPoint(figure);
  const ScreenPoint bottom = Project(feet), top = Project(feet + D3DXVECTOR3(0.0f, 0.0f, 1.5f));
  figure->SetVisible(false);
  scene.RenderAgain();
  const scenegl::Picture without = scene.Capture("units-figure-hidden");
  figure->SetVisible(true);
  const float height = std::fabs(bottom.y - top.y);
  ASSERT_GT(height, 4.0f);
  const scenegl::Difference d = scenegl::Compare(
      with, without, int(std::floor(std::min(bottom.x, top.x) - 0.5f * height)),
      int(std::floor(std::min(top.y, bottom.y))), int(std::ceil(std::max(bottom.x, top.x) + 0.5f * height)),
      int(std::ceil(std::max(top.y, bottom.y))));
  EXPECT_TRUE(d.StandsOut()) << d.inside << " " << d.outside;

  const std::string log = mark.Since();
  for (const char* failure : {"Units Error", "Error at function", "Error while", "LUA:", "Failed to"})
    EXPECT_EQ(testlog::CountOf(log, failure), 0) << failure << "\n" << log;
}
