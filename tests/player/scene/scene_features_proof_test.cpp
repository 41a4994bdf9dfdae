// What the scene's features show, drawn through OpenGL in this process and stepped as the testing mode
// steps it: the sun rays only add light, the sky and the sun stay behind everything whatever the far
// plane, the steam fades with its colour and animates, the glare blends its colour over the frame, the
// floor shows its blurred mirror image, the glass reflection factor changes the glass alone and the
// units switch shows and hides the figures. The pictures stay in the proof folder.
#include "scene_gl_harness.h"

#include "engine/core/Storage.h"
#include "engine/effects/Material.h"
#include "engine/scene/Camera.h"
#include "engine/scene/GeomObject.h"
#include "engine/scene/Mesh.h"
#include "engine/scripting/UnitController.h"
#include "engine/scripting/UnitManager.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

WORD GetTranslationResourceId() { return 111; }

namespace {

using scenegl::GlScene;
using scenegl::Picture;
using scenegl::Rect;

// The largest amount (0..255) by which any channel of any pixel of `with` is darker than in `without`.
int MostDarkened(const Picture& with, const Picture& without) {
  int most = 0;
  for (size_t i = 0; i < with.pixels.size() && i < without.pixels.size(); ++i)
    for (int shift : {16, 8, 0})
      most = std::max(most, int((without.pixels[i] >> shift) & 0xFF) - int((with.pixels[i] >> shift) & 0xFF));
  return most;
}

// The screen rectangles of the objects of a render list's parts.
std::vector<Rect> RectsOf(Scene& scene, const std::string& pattern, Camera* camera) {
  std::vector<Rect> rects;
  for (const auto& entry : SelectObjectsByName<GeomObject>(scene, pattern)) {
    const Rect r = scenegl::ObjectRect(entry.second, camera);
    if (!r.Empty()) rects.push_back(r);
  }
  return rects;
}

// Starts the scene with the first camera from a group.
void StartInGroup(GlScene& scene, int group) {
  scene.Change("CameraSelector.InitialCameraGroup", float(group));
  scene.Step();
  Camera* camera = scene.MainScene().GetCurrentCamera();
  ASSERT_NE(camera, nullptr);
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "Camera_%02d_", group);
  ASSERT_EQ(camera->GetName().compare(0, 10, prefix), 0) << camera->GetName();
}

// The first level of a render-target texture read back, also kept as <folder>/<name>.png.
Picture ReadTarget(IDirect3DDevice9* device, IDirect3DTexture9* texture, const std::string& name) {
  Picture picture;
  IDirect3DSurface9* level = nullptr;
  if (!texture || FAILED(texture->GetSurfaceLevel(0, &level))) return picture;
  D3DSURFACE_DESC desc;
  level->GetDesc(&desc);
  IDirect3DSurface9* copy = nullptr;
  if (SUCCEEDED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy,
                                                    nullptr)) &&
      SUCCEEDED(device->GetRenderTargetData(level, copy)))
    picture = scenegl::ReadSurface(copy, desc.Width, desc.Height, std::string(LUMIVALE_PROOF_DIR) + "/" + name + ".png");
  if (copy) copy->Release();
  level->Release();
  return picture;
}

// The last instant drawn again twice: consecutive presented frames of the pavilion alternate between
// two looks of some surfaces, so pictures are compared two frames apart.
void DrawAgain(GlScene& scene) {
  scene.RenderAgain();
  scene.RenderAgain();
}

// The scene inside the pavilion (camera group 3) past the start-up fade.
Camera* StartInThePavilion(GlScene& scene) {
  scene.Change("CameraSelector.InitialCameraGroup", 3.0f);
  scene.Step(90);
  Camera* camera = scene.MainScene().GetCurrentCamera();
  EXPECT_NE(camera, nullptr);
  if (camera) {
    EXPECT_EQ(camera->GetName().compare(0, 10, "Camera_03_"), 0) << camera->GetName();
  }
  return camera;
}

}  // namespace

TEST(SceneFeaturesProof, ReadmeInstantsRaysOnlyAddLight) {
  SCENEGL_SKIP_UNLESS_READY();
  srand(1);
  GlScene scene(LUMIVALE_PROOF_DIR);
  ASSERT_TRUE(scene.Create());
  const float tuned = *scene.Tuning().Get("SunRays.MaxOpacity", 0.0f);
  ASSERT_FLOAT_EQ(tuned, 0.3f);
  // The testing mode's three images: at 2, 3 and 4 s of scene time.
  for (int second = 2; second <= 4; ++second) {
    scene.Step(second == 2 ? 50 : 25);
    const std::string name = "readme-" + std::to_string(second) + "s";
    scene.RenderAgain();  // both pictures drawn the same way: the instant once more
    const Picture with = scene.Capture(name + "-rays");
    scene.Change("SunRays.MaxOpacity", 0.0f);
    scene.RenderAgain();
    const Picture without = scene.Capture(name + "-no-rays");
    scene.Change("SunRays.MaxOpacity", tuned);
    EXPECT_LE(MostDarkened(with, without), 2) << name << ": the rays are additive, no opaque bars";
  }
}

TEST(SceneFeaturesProof, VisibleRaysStandOutInTheSunWindow) {
  SCENEGL_SKIP_UNLESS_READY();
  srand(1);
  GlScene scene(LUMIVALE_PROOF_DIR);
  ASSERT_TRUE(scene.Create());
  StartInGroup(scene, 6);
  scene.Step(74);  // 3 s: the rays have faded in half way
  Camera* camera = scene.MainScene().GetCurrentCamera();
  const float tuned = *scene.Tuning().Get("SunRays.MaxOpacity", 0.0f);
  std::vector<Rect> rays;
  for (const RandomEventItem& item : scene.App().m_SunRaySpawner.GetItems()) {
    Material* material = item.m_pObject->GetMesh(0)->GetMaterial();
    if (!item.m_bActive || material->GetEffectState().DiffuseAlpha.GetAlpha() == 0) continue;
    const Rect r = scenegl::ObjectRect(item.m_pObject, camera);
    if (!r.Empty()) rays.push_back(r);
  }
  ASSERT_FALSE(rays.empty()) << "no ray in view";
  scene.RenderAgain();
  const Picture with = scene.Capture("rays-1-group-6");
  scene.Change("SunRays.MaxOpacity", 0.0f);
  scene.RenderAgain();
  const Picture without = scene.Capture("rays-2-group-6-none");
  scene.Change("SunRays.MaxOpacity", tuned);
  const scenegl::Difference d = scenegl::Compare(with, without, rays);
  EXPECT_TRUE(d.StandsOut()) << "inside " << d.inside << ", outside " << d.outside << " of " << rays.size();
  EXPECT_LE(MostDarkened(with, without), 2);
}

TEST(SceneFeaturesProof, SkyAndSunStayBehindEverything) {
  SCENEGL_SKIP_UNLESS_READY();
  srand(1);
  GlScene scene(LUMIVALE_PROOF_DIR);
  scene.WriteSetting("GraphicsQuality", "2: 2");
  ASSERT_TRUE(scene.Create());
  StartInGroup(scene, 6);
  scene.Step(99);  // past the start-up fade, which would darken the clear colour
  Camera* camera = scene.MainScene().GetCurrentCamera();
  GeomObject* sun = scene.MainScene().GetGeomObject("Sun_01");
  ASSERT_NE(sun, nullptr);
  float left, top, right, bottom;
  sun->GetScreenRect(camera, &left, &top, &right, &bottom);
  EXPECT_TRUE(left >= 0 && top >= 0 && right <= scenegl::kWidth && bottom <= scenegl::kHeight)
      << "the sun lies on screen: (" << left << ", " << top << ")-(" << right << ", " << bottom << ")";
  const Rect r = scenegl::ObjectRect(sun, camera);
  ASSERT_FALSE(r.Empty()) << "the sun is in view";
  const Picture sky = scene.Capture("sky-sun-1-group-6");
  double sum = 0.0;
  size_t count = 0;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x, ++count) sum += Picture::Luma(sky.pixels[size_t(y) * sky.width + x]);
  EXPECT_GE(sum / double(count), sky.MeanLuma() + 0.15) << "the sun is brighter than the frame";

  // A magenta clear colour and a far plane of 2: the sky still covers every pixel.
  scene.Change("BackgroundColor.R", 1.0f);
  scene.Change("BackgroundColor.G", 0.0f);
  scene.Change("BackgroundColor.B", 1.0f);
  scene.Change("ControlledCamera.FarPlane", 2.0f);
  ASSERT_EQ(camera->GetFarPlane(), 2.0f);
  scene.RenderAgain();
  const Picture near = scene.Capture("sky-sun-2-far-plane-2");
  size_t magenta = 0;
  for (D3DCOLOR c : near.pixels)
    magenta += (255 - int((c >> 16) & 0xFF) <= 16 && int((c >> 8) & 0xFF) <= 16 && 255 - int(c & 0xFF) <= 16) ? 1 : 0;
  EXPECT_EQ(magenta, 0u) << "pixels of the clear colour";
}

TEST(SceneFeaturesProof, SteamFadesWithItsColourAndAnimates) {
  SCENEGL_SKIP_UNLESS_READY();
  GlScene scene(LUMIVALE_PROOF_DIR);
  ASSERT_TRUE(scene.Create());
  // Seeded after loading, whose random draws vary with the scene's features: the first pavilion camera
  // then looks at the tea pot and its steam.
  srand(4);
  StartInGroup(scene, 3);
  Camera* camera = scene.MainScene().GetCurrentCamera();
  const std::string speed = "CameraSelector.Speeds." + camera->GetName();
  if (scene.Tuning().HasParameter(speed)) scene.Change(speed, 0.0f);  // held still
  scene.Step(49);
  ASSERT_EQ(scene.MainScene().GetCurrentCamera(), camera);
  const std::vector<Rect> steam = RectsOf(scene.MainScene(), "bb_Hot_air.*", camera);
  ASSERT_FALSE(steam.empty()) << "no steam in view from " << camera->GetName();

  const float tuned = *scene.Tuning().Get("Steam.Color.a", 0.0f);
  ASSERT_GT(tuned, 0.0f);
  const Picture with = scene.Capture("steam-1");
  scene.Change("Steam.Color.a", 0.0f);
  scene.RenderAgain();
  const Picture without = scene.Capture("steam-2-clear");
  scene.Change("Steam.Color.a", tuned);
  const scenegl::Difference d = scenegl::Compare(with, without, steam);
  EXPECT_TRUE(d.StandsOut()) << "inside " << d.inside << ", outside " << d.outside;

  scene.RenderAgain();
  const Picture first = scene.Capture("steam-3-at-2s");
  scene.App().m_pGlobalTimer->SetSpeed(0.5f);  // one frame 0.5 s later
  scene.App().ProcessFrame();
  scene.App().Present();
  const Picture later = scene.Capture("steam-4-half-a-second-later");
  const scenegl::Difference moved = scenegl::Compare(first, later, steam);
  EXPECT_GE(moved.inside, 1.0 / 255.0) << "the puffs animate";
}

TEST(SceneFeaturesProof, GlareBlendsItsColourOverEveryPixel) {
  SCENEGL_SKIP_UNLESS_READY();
  srand(1);
  GlScene scene(LUMIVALE_PROOF_DIR);
  scene.WriteSetting("GraphicsQuality", "2: 2");
  ASSERT_TRUE(scene.Create());
  StartInGroup(scene, 6);
  scene.Step(99);  // past the start-up fade, which darkens the frame after the glare
  const ViewAngleFader& glare = scene.App().m_GlareFader;
  const float s = glare.m_fAlpha;
  ASSERT_GT(s, 0.5f) << "the camera looks into the glare window";
  scene.Change("Glare.Color.a", 0.0f);
  scene.RenderAgain();
  const Picture plain = scene.Capture("glare-1-none");
  scene.Change("Glare.Color.a", 0.5f);
  scene.RenderAgain();
  const Picture tinted = scene.Capture("glare-2-half");
  ASSERT_EQ(glare.m_fAlpha, s);
  const double w = 0.5 * double(s);
  int worst = 0;
  for (size_t i = 0; i < plain.pixels.size(); ++i) {
    for (int channel = 0; channel < 3; ++channel) {
      const int shift = 16 - 8 * channel;
      const double p = double((plain.pixels[i] >> shift) & 0xFF);
      const double expected = double(glare.m_Color[channel]) * 255.0 * w + p * (1.0 - w);
      worst = std::max(worst, int(std::ceil(std::abs(double((tinted.pixels[i] >> shift) & 0xFF) - expected))));
    }
  }
  EXPECT_LE(worst, 2) << "fader alpha " << s;
}

// At "GraphicsQuality" 2 no off-screen stage (bloom) spreads a local change over the whole picture.
TEST(SceneFeaturesProof, TheFloorShowsTheBlurredMirrorImage) {
  SCENEGL_SKIP_UNLESS_READY();
  srand(1);
  GlScene scene(LUMIVALE_PROOF_DIR);
  scene.WriteSetting("GraphicsQuality", "2: 2");
  ASSERT_TRUE(scene.Create());
  Camera* camera = StartInThePavilion(scene);
  ASSERT_NE(camera, nullptr);

  Lumivale::FloorMirror& mirror = scene.App().m_FloorMirrors[0];
  ASSERT_TRUE(mirror.created);
  const Picture image = ReadTarget(scene.App().m_pd3dDevice, mirror.target.GetTexture(), "floor-1-mirror-target");
  ASSERT_EQ(image.width, 1024u);
  EXPECT_GT(image.LumaDeviation(), 10.0 / 255.0) << "the mirror holds a picture, not a flat colour";

  scene.Change("Materials.Floor.Blur", 0.0f);
  DrawAgain(scene);
  const Picture sharp = scene.Capture("floor-2-blur-0");
  scene.Change("Materials.Floor.Blur", 8.0f);
  DrawAgain(scene);
  const Picture blurred = scene.Capture("floor-3-blur-8");
  // The same settings drawn again give the same picture: what differs above comes from the blur.
  DrawAgain(scene);
  const Picture again = scene.Capture("floor-4-blur-8-again");
  EXPECT_LT(scenegl::Compare(blurred, again, 0, 0, 0, 0).outside, 1e-4);

  const Rect floor = scenegl::ObjectRect(scene.MainScene().GetGeomObject("Floor_01"), camera);
  ASSERT_FALSE(floor.Empty()) << "the floor is in view";
  const scenegl::Difference d = scenegl::Compare(sharp, blurred, {floor});
  EXPECT_TRUE(d.StandsOut()) << "inside " << d.inside << ", outside " << d.outside << " of (" << floor.left << ", "
                             << floor.top << ")-(" << floor.right << ", " << floor.bottom << ")";
}

TEST(SceneFeaturesProof, TheReflectionFactorChangesTheGlassAlone) {
  SCENEGL_SKIP_UNLESS_READY();
  GlScene scene(LUMIVALE_PROOF_DIR);
  scene.WriteSetting("GraphicsQuality", "2: 2");
  ASSERT_TRUE(scene.Create());
  srand(4);  // the first pavilion camera then sees the lamp and both windows
  Camera* camera = StartInThePavilion(scene);
  ASSERT_NE(camera, nullptr);

  const char* keys[] = {"Materials.Glass_lamp.ReflectFactor", "Materials.Window_glass.ReflectFactor"};
  for (const char* key : keys) scene.Change(key, 0.0f);
  DrawAgain(scene);
  const Picture dull = scene.Capture("glass-1-reflect-0");
  for (const char* key : keys) scene.Change(key, 1.0f);
  DrawAgain(scene);
  const Picture shiny = scene.Capture("glass-2-reflect-1");

  // The objects whose materials the two keys drive.
  std::vector<Rect> rects;
  for (const auto& entry : SelectObjectsByName<GeomObject>(scene.MainScene(), ".*((G|g)lass|Tea_water).*")) {
    Mesh* mesh = entry.second->GetMesh(0);
    Material* material = mesh ? mesh->GetMaterial() : nullptr;
    if (!material || !entry.second->IsVisible()) continue;
    const std::string& name = material->GetName();
    if (name.compare(0, 10, "Glass_lamp") != 0 && name.compare(0, 12, "Window_glass") != 0) continue;
    const Rect r = scenegl::ObjectRect(entry.second, camera);
    if (!r.Empty()) rects.push_back(r);
  }
  ASSERT_FALSE(rects.empty()) << "no glass of the two keys on screen from " << camera->GetName();
  const scenegl::Difference d = scenegl::Compare(dull, shiny, rects);
  EXPECT_TRUE(d.StandsOut()) << "inside " << d.inside << ", outside " << d.outside << " over " << rects.size()
                             << " rectangles";
}

// The shipped units script needs the units' paths and animations, which its scripts cannot reach yet, so
// a script that only adds the two figures as units stands in for it; the figures then stand in their
// bind pose, which their own bounds describe.
TEST(SceneFeaturesProof, TheUnitsSwitchShowsAndHidesTheFigures) {
  SCENEGL_SKIP_UNLESS_READY();
  const std::string folder = std::string(LUMIVALE_PROOF_DIR) + "/units-script";
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/Units.lua", std::ios::binary)
      << "function lua_Proxy:Init() end\r\n"
         "function lua_Proxy:Render() end\r\n"
         "function UnitManager:Init()\r\n"
         "  self:AddUnit('Daughter_dummy', 'Daughter', '_Daughter', 'Stay')\r\n"
         "  self:AddUnit('Son_dummy', 'Son', '_Son', 'Stay')\r\n"
         "end\r\n"
         "function Unit:Stay() while true do self:Continue() end end\r\n";
  Storage::CDiskStorage disk;
  disk.SetRoot(platform::ToWindowsPath(folder));
  Storage::GetMainStorage()->AddStorage(&disk, true);
  GlScene scene(LUMIVALE_PROOF_DIR);
  const bool created = scene.Create();
  Storage::GetMainStorage()->RemoveStorage(&disk);
  std::filesystem::remove_all(folder);
  ASSERT_TRUE(created);
  UnitController* controller = scene.App().m_pUnitController;
  ASSERT_NE(controller, nullptr);
  ASSERT_TRUE(controller->IsReady());
  ASSERT_EQ(controller->GetManager()->GetUnitsCount(), 2);
  srand(1);
  StartInGroup(scene, 4);
  scene.Step(49);
  Camera* camera = scene.MainScene().GetCurrentCamera();
  ASSERT_NE(camera, nullptr);
  const std::vector<Rect> figures = RectsOf(scene.MainScene(), "Daughter|Son", camera);
  ASSERT_FALSE(figures.empty()) << "no figure in view from " << camera->GetName();

  scene.RenderAgain();
  const Picture shown = scene.Capture("units-1-shown");
  scene.Change("Units.Enable", 0.0f);
  scene.RenderAgain();
  const Picture hidden = scene.Capture("units-2-hidden");
  scene.Change("Units.Enable", 1.0f);
  scene.RenderAgain();
  const Picture again = scene.Capture("units-3-shown-again");
  const scenegl::Difference d = scenegl::Compare(shown, hidden, figures);
  EXPECT_TRUE(d.StandsOut()) << "inside " << d.inside << ", outside " << d.outside << " over " << figures.size()
                             << " rectangles";
  const scenegl::Difference back = scenegl::Compare(shown, again, figures);
  EXPECT_LT(back.inside, 0.1 * d.inside) << "the figures are back: inside " << back.inside;
}
