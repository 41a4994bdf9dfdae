// The player's pond drawn through OpenGL in this process from a camera that looks at it: the
// reflection's colour reaches the water, and the objects mirrored in it and seen through it change the
// water's pixels and nothing else. The pictures stay in the proof folder.
#include "scene_gl_harness.h"

#include "engine/scene/Camera.h"
#include "engine/scene/GeomObject.h"

WORD GetTranslationResourceId() { return 111; }

namespace {

using scenegl::GlScene;
using scenegl::Picture;
using scenegl::Rect;

// Mean of one channel (0..255) inside the rectangle.
double MeanChannel(const Picture& picture, const Rect& rect, int shift) {
  double sum = 0.0;
  size_t count = 0;
  for (int y = rect.top; y < rect.bottom; ++y)
    for (int x = rect.left; x < rect.right; ++x, ++count) sum += double((picture.pixels[y * picture.width + x] >> shift) & 0xFF);
  return count ? sum / double(count) : 0.0;
}

// The last instant drawn again twice: consecutive frames of the pavilion alternate between two looks of
// some surfaces, so pictures are compared two frames apart.
Picture CaptureAgain(GlScene& scene, const std::string& name) {
  scene.RenderAgain();
  scene.RenderAgain();
  return scene.Capture(name);
}

}  // namespace

TEST(WaterProof, TheReflectionAndTheWaterListsShowInsideTheWaterOnly) {
  SCENEGL_SKIP_UNLESS_READY();
  GlScene scene(LUMIVALE_PROOF_DIR);
  ASSERT_TRUE(scene.Create());
  scene.Change("CameraSelector.InitialCameraGroup", 5.0f);
  scene.Step(90);  // past the start-up fade
  Lumivale& app = scene.App();
  Camera* camera = scene.MainScene().GetCurrentCamera();
  ASSERT_NE(camera, nullptr);
  ASSERT_EQ(camera->GetName().compare(0, 10, "Camera_05_"), 0) << camera->GetName();
  ASSERT_NE(app.m_pWaterObject, nullptr);
  ASSERT_EQ(app.m_Water.m_Mode, 2);
  const Rect water = scenegl::ObjectRect(app.m_pWaterObject, camera);
  ASSERT_FALSE(water.Empty());

  const Picture base = CaptureAgain(scene, "water");
  scene.Change("Water.Reflection.Color.R", 0.0f);
  const Picture noRed = CaptureAgain(scene, "water-reflection-red-0");
  EXPECT_GE(MeanChannel(base, water, 16) - MeanChannel(noRed, water, 16), 10.0) << "mean red inside the water";
  scene.Change("Water.Reflection.Color.R", 1.0f);
  const Picture again = CaptureAgain(scene, "water-again");
  EXPECT_EQ(scenegl::Compare(base, again, {water}).inside, 0.0);

  // Hiding what is mirrored, then what lies under the water: each changes the water and nothing else.
  GeomObject* treeline = scene.MainScene().GetGeomObject("Abovewater_Treeline_01");
  ASSERT_NE(treeline, nullptr);
  treeline->SetVisible(false, true);
  const Picture noTreeline = CaptureAgain(scene, "water-without-treeline");
  const scenegl::Difference mirrored = scenegl::Compare(base, noTreeline, {water});
  EXPECT_GT(mirrored.inside, 0.0);
  EXPECT_EQ(mirrored.outside, 0.0);
  int hidden = 0;
  for (const auto& entry : SelectObjectsByName<GeomObject>(scene.MainScene(), "Underwater.*")) {
    entry.second->SetVisible(false, true);
    ++hidden;
  }
  ASSERT_GT(hidden, 0);
  const Picture noUnderwater = CaptureAgain(scene, "water-without-underwater");
  const scenegl::Difference refracted = scenegl::Compare(noTreeline, noUnderwater, {water});
  EXPECT_GT(refracted.inside, 0.0);
  EXPECT_EQ(refracted.outside, 0.0);
}
