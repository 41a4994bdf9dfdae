// What the floor mirror and the glass show, drawn through OpenGL in this process inside the pavilion
// (camera group 3): the mirror image has content, its blur changes the floor alone, and the glass
// reflection factor changes the glass alone. The pictures stay in the proof folder.
#include "scene_gl_harness.h"

#include "engine/effects/Material.h"
#include "engine/scene/Camera.h"
#include "engine/scene/GeomObject.h"
#include "engine/scene/Mesh.h"

#include <cstdlib>

WORD GetTranslationResourceId() { return 111; }

namespace {

using scenegl::GlScene;
using scenegl::Picture;

struct Rect {
  int left, top, right, bottom;
};

// Mean absolute channel difference (0..1) inside the union of the rectangles and outside it.
scenegl::Difference CompareRects(const Picture& a, const Picture& b, const std::vector<Rect>& rects) {
  scenegl::Difference d;
  if (a.width != b.width || a.height != b.height) return d;
  double sums[2] = {0.0, 0.0};
  size_t counts[2] = {0, 0};
  for (UINT y = 0; y < a.height; ++y) {
    for (UINT x = 0; x < a.width; ++x) {
      bool in = false;
      for (const Rect& r : rects) in = in || (int(x) >= r.left && int(x) < r.right && int(y) >= r.top && int(y) < r.bottom);
      const D3DCOLOR p = a.pixels[y * a.width + x], q = b.pixels[y * a.width + x];
      double delta = 0.0;
      for (int shift : {16, 8, 0}) delta += std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF));
      sums[in ? 0 : 1] += delta / (3.0 * 255.0);
      ++counts[in ? 0 : 1];
    }
  }
  d.inside = counts[0] ? sums[0] / double(counts[0]) : 0.0;
  d.outside = counts[1] ? sums[1] / double(counts[1]) : 0.0;
  return d;
}

// The object's screen rectangle under the camera, cut to the screen; false when none of it is on it.
bool ScreenRect(GeomObject* object, Camera* camera, Rect* rect) {
  float left, top, right, bottom;
  object->GetScreenRect(camera, &left, &top, &right, &bottom);
  rect->left = std::max(0, int(std::floor(left)));
  rect->top = std::max(0, int(std::floor(top)));
  rect->right = std::min(int(scenegl::kWidth), int(std::ceil(right)));
  rect->bottom = std::min(int(scenegl::kHeight), int(std::ceil(bottom)));
  return rect->left < rect->right && rect->top < rect->bottom;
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
      SUCCEEDED(device->GetRenderTargetData(level, copy))) {
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
      picture.width = desc.Width;
      picture.height = desc.Height;
      picture.pixels.resize(size_t(desc.Width) * desc.Height);
      for (UINT y = 0; y < desc.Height; ++y)
        std::memcpy(&picture.pixels[size_t(y) * desc.Width], static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch,
                    desc.Width * 4);
      copy->UnlockRect();
    }
    const std::string file = platform::ToWindowsPath(std::string(LUMIVALE_PROOF_DIR) + "/" + name + ".png");
    EXPECT_EQ(D3DXSaveSurfaceToFileA(file.c_str(), D3DXIFF_PNG, copy, nullptr, nullptr), D3D_OK) << file;
  }
  if (copy) copy->Release();
  level->Release();
  return picture;
}

// The last instant drawn again twice: consecutive presented frames of this scene alternate between two
// looks of some surfaces, so pictures are compared two frames apart.
void DrawAgain(GlScene& scene) {
  scene.RenderAgain();
  scene.RenderAgain();
}

// The scene inside the pavilion at "GraphicsQuality" 2, past the start-up fade. Without the off-screen
// stage no bloom spreads a local change over the whole picture.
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

TEST(SceneFloorGlassProof, TheFloorShowsTheBlurredMirrorImage) {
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

  Rect floor;
  ASSERT_TRUE(ScreenRect(scene.MainScene().GetGeomObject("Floor_01"), camera, &floor));
  const scenegl::Difference d = CompareRects(sharp, blurred, {floor});
  EXPECT_GT(d.inside, 0.0);
  EXPECT_GE(d.inside, 10.0 * d.outside) << "inside " << d.inside << ", outside " << d.outside << " of (" << floor.left
                                        << ", " << floor.top << ")-(" << floor.right << ", " << floor.bottom << ")";
}

TEST(SceneFloorGlassProof, TheReflectionFactorChangesTheGlassAlone) {
  SCENEGL_SKIP_UNLESS_READY();
  GlScene scene(LUMIVALE_PROOF_DIR);
  scene.WriteSetting("GraphicsQuality", "2: 2");
  ASSERT_TRUE(scene.Create());
  srand(4);  // the first pavilion camera then sees the lamp and both windows
  Camera* camera = StartInThePavilion(scene);
  ASSERT_NE(camera, nullptr);
  // Sun-ray billboards stand between this camera and the lamp: out of the way, the glass alone shows.
  for (const auto& entry : SelectObjectsByName<GeomObject>(scene.MainScene(), "bb_Ray.*"))
    entry.second->SetVisible(false, true);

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
    Rect rect;
    if (ScreenRect(entry.second, camera, &rect)) rects.push_back(rect);
  }
  ASSERT_FALSE(rects.empty()) << "no glass of the two keys on screen from " << camera->GetName();
  const scenegl::Difference d = CompareRects(dull, shiny, rects);
  EXPECT_GT(d.inside, 0.0);
  EXPECT_GE(d.inside, 10.0 * d.outside) << "inside " << d.inside << ", outside " << d.outside << " over "
                                        << rects.size() << " rectangles";
}
