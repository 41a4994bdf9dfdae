// What the scene shows, drawn through OpenGL in this process and stepped as the testing mode steps it:
// a camera change fades through black, a higher start exposure brightens the picture, and a head turned
// towards the camera changes the figure alone. The pictures stay in the proof folder.
#include "scene_gl_harness.h"

#include "player/scene/HeadRotationModifier.h"

#include "engine/scene/AnimationController.h"
#include "engine/scene/Camera.h"
#include "engine/scene/GeomObject.h"
#include "engine/scene/SkeletalAnimation.h"

#include "engine/core/Storage.h"

#include <lumivale/paths.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

WORD GetTranslationResourceId() { return 111; }

namespace {

using scenegl::GlScene;
using scenegl::Picture;

constexpr double kUniformDeviation = 10.0 / 255.0;

// Stands the figure (its "_dummy" node) the given distance before the camera, where it looks, turned
// so that the camera is the given angle to the side of where it faces (its -Y), as its script places
// and turns it on its path.
void PlaceBeforeCamera(Scene& scene, const std::string& figure, Camera& camera, float distance, float degrees) {
  Object* dummy = scene.GetObject(figure + "_dummy", OBJECT_PLAIN);
  ASSERT_NE(dummy, nullptr);
  const D3DXVECTOR3 eye(camera.GetWorldPosition()), stood(dummy->GetWorldPosition());
  // The view matrix's third column is the way the camera looks.
  D3DXVECTOR3 along(camera.m_matView._13, camera.m_matView._23, 0.0f);
  D3DXVec3Normalize(&along, &along);
  const D3DXVECTOR3 at(eye.x + distance * along.x, eye.y + distance * along.y, stood.z);
  // The camera seen from the figure, turned by the angle: the way the figure faces.
  const float toCamera = std::atan2(-along.y, -along.x), facing = toCamera + D3DXToRadian(degrees);
  // RotationZ(a) takes -Y to (sin a, -cos a).
  const float yaw = std::atan2(std::cos(facing), -std::sin(facing));
  D3DXMATRIX turn, move;
  D3DXMatrixRotationZ(&turn, yaw);
  D3DXMatrixTranslation(&move, at.x, at.y, at.z);
  D3DXMatrixMultiply(&turn, &turn, &move);
  dummy->SetLocalMatrix(turn);
  dummy->ClearStatic();
}

}  // namespace

TEST(SceneProof, CameraChangeFadesThroughBlackToTheNextCamera) {
  SCENEGL_SKIP_UNLESS_READY();
  srand(1);
  GlScene scene(LUMIVALE_PROOF_DIR);
  ASSERT_TRUE(scene.Create());
  scene.Step();
  CameraControl& selector = scene.App().m_CameraControl;
  const CameraInfoPtr first = selector.GetCurrentCamera();
  ASSERT_TRUE(first);

  // The first camera's speed raised so that its cycle lasts 4 s, as the editor would.
  const std::string key = "CameraSelector.Speeds." + first->GetCamera()->GetName();
  const float speed = *scene.Tuning().Get(key, 1.0f);
  scene.Change(key, speed * first->GetCycleTime() / 4.0f);
  ASSERT_NEAR(selector.GetCycleLength(), 4.0f, 1e-3f);

  while (selector.GetClock().GetTime() < 2.0) scene.Step();
  const Picture middle = scene.Capture("camera-change-1-mid-cycle");
  EXPECT_GT(middle.LumaDeviation(), kUniformDeviation);

  const int changes = selector.GetChangeCount();
  for (int frame = 0; frame < 100 && selector.GetChangeCount() == changes; ++frame) scene.Step();
  ASSERT_EQ(selector.GetChangeCount(), changes + 1);
  EXPECT_NEAR(scene.App().m_StartupClock.GetTime(), 4.0 + scenegl::kFrameSeconds, 0.1);
  const Picture end = scene.Capture("camera-change-2-cycle-end");
  EXPECT_LE(end.BrightestChannel(), 2);

  scene.Step(25);
  const CameraInfoPtr next = selector.GetCurrentCamera();
  ASSERT_TRUE(next);
  EXPECT_NE(next->GetCamera(), first->GetCamera());
  EXPECT_EQ(scene.MainScene().GetCurrentCamera(), next->GetCamera());
  const Picture after = scene.Capture("camera-change-3-next-camera");
  EXPECT_GT(after.LumaDeviation(), kUniformDeviation);
  EXPECT_GE(after.MeanLuma(), 16.0 / 255.0);
  const scenegl::Difference d = scenegl::Compare(middle, after, 0, 0, 0, 0);  // all of it "outside"
  EXPECT_GT(d.outside, 0.05) << "the next camera shows another view";
}

TEST(SceneProof, HigherStartExposureBrightensTheSameInstant) {
  SCENEGL_SKIP_UNLESS_READY();
  srand(1);
  GlScene scene(LUMIVALE_PROOF_DIR);
  ASSERT_TRUE(scene.Create());
  scene.Step(90);  // past the start-up fade, early in the first camera's run
  Camera* camera = scene.MainScene().GetCurrentCamera();
  ASSERT_NE(camera, nullptr);
  ASSERT_GT(camera->GetMatrixAnimationSpeed(), 0.0f) << "a forward run starts from the start values";
  const std::string prefix = "CameraSettings." + camera->GetName() + ".";
  scene.Change(prefix + "Start.Position", 0.0f);
  scene.Change(prefix + "End.Position", 0.0f);

  scene.Change(prefix + "Start.Exposure", 1.0f);
  scene.RenderAgain();
  const Picture plain = scene.Capture("exposure-1");
  scene.Change(prefix + "Start.Exposure", 4.0f);
  scene.RenderAgain();
  const Picture bright = scene.Capture("exposure-4");
  EXPECT_GT(plain.LumaDeviation(), kUniformDeviation);
  EXPECT_GT(bright.MeanLuma(), plain.MeanLuma() + 0.02) << plain.MeanLuma();
}

TEST(SceneProof, HeadTurnedTowardsTheCameraChangesTheFigureAlone) {
  SCENEGL_SKIP_UNLESS_READY();
  // The figure stands where the test puts it: a units script that makes no units is mounted first, so
  // the shipped one does not walk it away.
  const std::string folder = std::string(LUMIVALE_PROOF_DIR) + "/no-units";
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/Units.lua", std::ios::binary)
      << "function lua_Proxy:Init() end\r\nfunction lua_Proxy:Render() end\r\nfunction UnitManager:Init() end\r\n";
  Storage::CDiskStorage disk;
  disk.SetRoot(platform::ToWindowsPath(folder));
  Storage::GetMainStorage()->AddStorage(&disk, true);
  struct Unmount {
    Storage::CDiskStorage& disk;
    ~Unmount() { Storage::GetMainStorage()->RemoveStorage(&disk); }
  } unmount{disk};
  srand(1);
  GlScene scene(LUMIVALE_PROOF_DIR);
  ASSERT_TRUE(scene.Create());
  Scene& main = scene.MainScene();
  scene.Change("CameraSelector.InitialCameraGroup", 4.0f);

  scene.Step();
  Camera* camera = main.GetCurrentCamera();
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera->GetName().compare(0, 10, "Camera_04_"), 0) << camera->GetName();
  PlaceBeforeCamera(main, "Daughter", *camera, 3.5f, 60.0f);
  scene.Step(99);
  ASSERT_EQ(main.GetCurrentCamera(), camera);

  // The figure's rectangle before skinning: the skinned mesh is drawn under an identity world matrix,
  // which its box no longer follows.
  GeomObject* figure = main.GetGeomObject("Daughter");
  Object* neck = main.GetObject("Daughter_armature#CC_Base_NeckTwist02", OBJECT_PLAIN);
  Object* view = main.GetObject("Daughter_viewdirection_dummy", OBJECT_PLAIN);
  ASSERT_TRUE(figure && neck && view);
  float left, top, right, bottom;
  figure->GetScreenRect(camera, &left, &top, &right, &bottom);
  ASSERT_LT(left, right);
  ASSERT_LT(top, bottom);

  // Skinned and standing, as its script sets it up.
  AnimationController controller;
  controller.AddSkeletalAnimation("Stand", 724, 1643, &main, "Daughter_armature#RL_BoneRoot", "Daughter");
  ASSERT_TRUE(controller.Start("Stand", -1, 0.0f, true, false));
  ASSERT_EQ(controller.GetSkeletalBindings().size(), 1u);
  scene.Step();
  // The skinning pass works only in frames whose clock advanced: the same instant drawn again is
  // skinned anew when that clock alone is given a step. The walk skins before it moves the bones, so
  // a pose reaches the vertices one drawing later.
  SkeletalAnimationModifierSSE& skinning = *controller.GetSkeletalBindings()[0]->modifier;
  auto drawAgainSkinned = [&] {
    for (int i = 0; i < 2; ++i) {
      skinning.m_timer.SetTime(1.0f);
      scene.RenderAgain();
    }
  };

  drawAgainSkinned();
  const Picture without = scene.Capture("head-rotation-1-without");

  CameraAwareTargetedHeadRotationModifier modifier(view);
  modifier.RegisterTuning(scene.Tuning(), "HeadRotation");
  scene.Change("HeadRotation.RotationSpeedFactor", 1.0f);
  modifier.SetCamera(camera);
  modifier.StartCameraTracking();
  neck->AddModifier(&modifier);
  drawAgainSkinned();
  const Picture with = scene.Capture("head-rotation-2-with");
  neck->RemoveModifier(&modifier);
  EXPECT_TRUE(modifier.m_bTrackingCamera);

  const scenegl::Difference d = scenegl::Compare(without, with, int(std::floor(left)), int(std::floor(top)),
                                                 int(std::ceil(right)), int(std::ceil(bottom)));
  EXPECT_GT(d.inside, 0.0);
  EXPECT_GE(d.inside, 10.0 * d.outside) << "inside " << d.inside << ", outside " << d.outside << " of (" << left
                                        << ", " << top << ")-(" << right << ", " << bottom << ")";
}
