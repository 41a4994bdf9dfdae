// The generated scene drawn through the OpenGL back end at 640 x 360, as the player composes a frame:
// each of the 25 cameras at half its path, the sky box and the sun first (with the projection that
// keeps them behind everything), then the main scene. The images and a contact sheet go to the
// build's proof folder for review; the checks catch holes in the frame, a flat image, a sky upside
// down, a sun out of place and figures that do not show.
//
// The scene class's own steps are done here in their least form: the loading's list overrides, the
// sky list and the sun with the shipped tuning values, the figures' walk, and the objects that the
// sun rays, the steam, the water and the mirrors draw themselves taken out of the scene's queue. The
// pond's surface is drawn with its own material, standing in for the water pass.
//
//   Image, Rect, Project   pixels, luma, channel means, screen positions
//   ContentProofTest       device, storages, the two scenes, the sky list and the sun, one frame
//   tests                  every camera; the figures with and without their file
#include "content_gl.h"
#include "content_util.h"
#include "engine/scene/scene_test_util.h"

#include "engine/core/Storage.h"
#include "engine/core/SystemHelpers.h"
#include "engine/core/Timer.h"
#include "engine/effects/EffectManager.h"
#include "engine/effects/Material.h"
#include "engine/render/BufferManager.h"
#include "engine/render/DeviceStateManager.h"
#include "engine/render/TexMap.h"
#include "engine/scene/AnimationController.h"
#include "engine/scene/Camera.h"
#include "engine/scene/GeomObject.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/RenderQueue.h"
#include "engine/scene/Scene.h"
#include "engine/tuning/TuningControl.h"
#include "support/figure_rect.h"
#include "support/log_mark.h"

#include <d3d9.h>
#include <d3dx9tex.h>
#include <lumivale/paths.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr UINT kWidth = 640, kHeight = 360;
constexpr D3DCOLOR kMagenta = D3DCOLOR_XRGB(255, 0, 255);
// The single-precision 1 - 17 x 2^-24: clip-space z of the sky and the sun, in front of the far plane.
constexpr float kSkyDepth = 0.99999899f;
const char* const kFigures[] = {"Son", "Daughter"};

// ---- pixels ----

struct Image {
  UINT width = 0, height = 0;
  std::vector<D3DCOLOR> pixels;

  static int Channel(D3DCOLOR c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }
  static double Luma(D3DCOLOR c) {
    return 0.299 * Channel(c, 16) + 0.587 * Channel(c, 8) + 0.114 * Channel(c, 0);
  }
  D3DCOLOR At(UINT x, UINT y) const { return pixels[static_cast<size_t>(y) * width + x]; }

  // Mean red, green and blue of the rows [top, bottom).
  D3DXVECTOR3 MeanRgb(UINT top, UINT bottom) const {
    double sum[3] = {0, 0, 0};
    for (UINT y = top; y < bottom; ++y)
      for (UINT x = 0; x < width; ++x)
        for (int k = 0; k < 3; ++k) sum[k] += Channel(At(x, y), 16 - 8 * k);
    const double n = static_cast<double>(bottom - top) * width;
    return D3DXVECTOR3(float(sum[0] / n), float(sum[1] / n), float(sum[2] / n));
  }

  double LumaStdDev() const {
    double sum = 0, square = 0;
    for (D3DCOLOR c : pixels) {
      const double l = Luma(c);
      sum += l;
      square += l * l;
    }
    const double n = static_cast<double>(pixels.size()), mean = sum / n;
    return std::sqrt(std::max(0.0, square / n - mean * mean));
  }

  // Pixels of the colour, alpha aside.
  size_t Count(D3DCOLOR colour) const {
    return static_cast<size_t>(std::count_if(pixels.begin(), pixels.end(), [colour](D3DCOLOR c) {
      return ((c ^ colour) & 0xFFFFFF) == 0;
    }));
  }
};

typedef figurerect::ScreenRect Rect;

// The viewport position of a world point under the camera; false behind it.
bool Project(Camera* camera, const D3DXVECTOR3& world, D3DXVECTOR2* screen) {
  return figurerect::ProjectToScreen(camera, world, kWidth, kHeight, screen);
}

// The camera's group: the two digits after "Camera_".
int GroupOf(const std::string& camera) { return std::atoi(camera.substr(7, 2).c_str()); }

// ---- the scene as the player draws it ----

class ContentProofTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!contenttest::UseGlBackend()) GTEST_SKIP() << "no gl context here";
    deviceMaker_.Create(kWidth, kHeight);  // the gl back end, switched on above
    device_ = deviceMaker_.Device();
    ASSERT_NE(device_, nullptr);
    content_.SetRoot(platform::ToWindowsPath(LUMIVALE_CONTENT_DIR));
    player_.SetRoot(platform::ToWindowsPath(LUMIVALE_PLAYER_FOLDER));
    Storage::GetMainStorage()->AddStorage(&content_, true);
    Storage::GetMainStorage()->AddStorage(&player_, true);  // the package folder, in front
    DestroyEffectManager();
    GetEffectManager(Storage::GetMainStorage())->SetMaterialSetName("LV");
    const std::string text = contenttest::ReadFile(std::string(LUMIVALE_SOURCE_DIR) + "/player/resources/tuning.txt");
    ASSERT_TRUE(tuning_.LoadDefaultsFromBytes(text.data(), text.size()));
  }

  void TearDown() override {
    if (!device_) return;
    contenttest::ExpectNoGlErrors(device_, true);
    ReleaseScenes();
    // The pooled buffers live on the device: they go with it, as at the player's end.
    delete VertexBufferManager::DetachInstance();
    delete IndexBufferManager::DetachInstance();
    DestroyEffectManager();
    Material::ReleaseNormalizationCubeMap();
    Storage::GetMainStorage()->RemoveStorage(&player_);
    Storage::GetMainStorage()->RemoveStorage(&content_);
    deviceMaker_.Destroy();
    device_ = nullptr;
    contenttest::ResetBackend();
  }

  void ReleaseScenes() {
    walking_.clear();
    skyList_ = RenderQueue();
    sun_ = nullptr;
    main_.reset();
    sky_.reset();
  }

  float Tuning(const char* name) { return *tuning_.Get(name, 0.0f); }

  // The main scene with or without the figures, the sky scene, the sky list and the sun set up as the
  // scene class's loading does; the figures stand at frame 60 of their walk.
  void LoadScenes(bool units) {
    ReleaseScenes();
    main_ = std::make_unique<Scene>(device_);
    std::vector<std::string> files = {"lumivale.sss", "Cameras.SSS", "Outside.SSS"};
    if (units) files.push_back("units.SSS");
    for (const std::string& file : files) {
      ASSERT_GT(main_->ParseSceneFile(file), 0u) << file;
      main_->LoadSceneFile(file, nullptr);
    }
    main_->GetRoot()->UpdateHierarchy();
    ApplyListOverrides();
    sky_ = std::make_unique<Scene>(device_);
    ASSERT_GT(sky_->ParseSceneFile("Skybox.sss"), 0u);
    sky_->LoadSceneFile("Skybox.sss", nullptr);

    for (const auto& entry : SelectObjectsByName<GeomObject>(*sky_, "Skybox.*")) {
      GeomObject* object = entry.second;
      skyList_.Add(object);
      sky_->GetRenderQueue().Remove(object);
      object->m_dwZWriteEnable = FALSE;
      for (unsigned i = 0; Mesh* mesh = object->GetMesh(i); ++i)
        if (Material* m = mesh->GetMaterial()) m->GetEffectState().Diffuse.SetClampAddressing();
    }
    ASSERT_EQ(skyList_.GetSize(), 6u);

    sun_ = main_->GetGeomObject("Sun_01");
    ASSERT_NE(sun_, nullptr);
    ASSERT_GT(sun_->GetNumMeshes(), 0u);
    sun_->m_bSrcBlend = true;
    sun_->m_dwSrcBlend = D3DBLEND_SRCALPHA;
    sun_->m_bDestBlend = true;
    sun_->m_dwDestBlend = D3DBLEND_ONE;
    for (unsigned i = 0; Mesh* mesh = sun_->GetMesh(i); ++i) {
      mesh->GetMaterial()->SetEffectNameTemplate("Basic.*");
      mesh->m_bFrustumTest = false;
    }
    sun_->m_bAlphaBlend = true;
    sun_->m_bAlphaBlendValue = true;
    sun_->m_dwZWriteEnable = FALSE;
    // The shipped tuning text's sun: scale, opacity of its "Diffuse" map and colour.
    MaterialEffectState& state = sun_->GetMesh(0)->GetMaterial()->GetEffectState();
    state.DiffuseAlpha.SetAlpha(255);
    D3DXMATRIX scale;
    const float s = Tuning("Sun.scale");
    D3DXMatrixScaling(&scale, s, s, s);
    sun_->SetLocalMatrix(scale);
    state.Diffuse.SetAlpha(static_cast<BYTE>(std::clamp(Tuning("Sun.alpha") * 255.0f, 0.0f, 255.0f)));
    auto byte = [](float v) { return v >= 1.0f ? 255 : v > 0.0f ? static_cast<int>(v * 255.0f + 0.5f) : 0; };
    sun_->SetAmbient(D3DCOLOR_ARGB(255, byte(Tuning("Sun.color.r")), byte(Tuning("Sun.color.g")),
                                   byte(Tuning("Sun.color.b"))));
    sun_->m_bAmbient = true;
    sun_->SetVisible(false, true);

    // Drawn by the scene's own lists (sun rays, steam) or seen only through the water or in a mirror:
    // their set-ups take them out of the scene's queue.
    for (const char* pattern : {"bb_Ray\\d+", "bb_Hot_air.*", "Underwater.*", "Abovewater.*", "Reflection.*"})
      for (const auto& entry : SelectObjectsByName<GeomObject>(*main_, pattern)) main_->GetRenderQueue().Remove(entry.second);

    // The walkable ground is never drawn: hidden with the figures, removed without them.
    if (GeomObject* walk = main_->GetGeomObject("Walk_surface_01")) walk->SetVisible(false, true);
    if (!units) return;
    for (const char* name : kFigures) {
      walking_.push_back(std::make_unique<AnimationController>());
      const std::string n = name;
      walking_.back()->AddSkeletalAnimation("Walk", 0, 198, main_.get(), n + "_armature#RL_BoneRoot", n);
    }
    // The skinning waits for its clock to move once; the walk starts after that step, so that it
    // stands at frame 60 in every image.
    GetGlobalTimer()->Update();
    for (const auto& walk : walking_) ASSERT_TRUE(walk->Start("Walk", -1, 60.0f / 30.0f, true, false));
  }

  Rect FigureRect(Camera* camera, const char* name) {
    GeomObject* figure = main_->GetGeomObject(name);
    EXPECT_NE(figure, nullptr) << name;
    return figurerect::SkinnedFigureRect(figure, camera, kWidth, kHeight);
  }

  // The loading's render-state overrides: blending off everywhere, then the package's three lists.
  void ApplyListOverrides() {
    for (const auto& entry : SelectObjectsByName<GeomObject>(*main_, ".*")) {
      entry.second->m_bAlphaBlend = true;
      entry.second->m_bAlphaBlendValue = false;
    }
    auto listed = [this](const char* file, const std::function<void(GeomObject*)>& apply) {
      std::vector<std::string> lines;
      LoadStringsFile(file, lines);
      EXPECT_FALSE(lines.empty()) << file;
      for (const std::string& line : lines)
        for (const auto& entry : SelectObjectsByName<GeomObject>(*main_, line)) apply(entry.second);
    };
    listed("alphablend_enable.txt", [](GeomObject* o) {
      o->m_bAlphaBlend = true;
      o->m_bAlphaBlendValue = true;
    });
    listed("fog_disable.txt", [](GeomObject* o) {
      o->m_bFogEnable = true;
      o->m_bFogEnableValue = false;
    });
    listed("blendadd_enable.txt", [this](GeomObject* o) {
      o->m_bAlphaBlend = true;
      o->m_bAlphaBlendValue = true;
      o->m_bSrcBlend = true;
      o->m_dwSrcBlend = D3DBLEND_SRCALPHA;
      o->m_bDestBlend = true;
      o->m_dwDestBlend = D3DBLEND_ONE;
      Material* m = o->GetMesh(0) ? o->GetMesh(0)->GetMaterial() : nullptr;
      if (!m) return;
      MaterialEffectState& state = m->GetEffectState();
      DiffuseMap& map = m->IsMapEnabled(SlotDiffuse) ? state.Diffuse : state.DiffuseAlpha;
      map.SetAlpha(static_cast<BYTE>(int(*tuning_.Get("BlendAdd." + o->GetName() + ".alpha", 1.0f) * 255.0f)));
    });
  }

  // The frame's ambient light and fog from the tuning text.
  void SetFrameValues() {
    CDeviceStateManager* states = CDeviceStateManager::Instance();
    auto bits = [](float f) {
      DWORD d;
      std::memcpy(&d, &f, 4);
      return d;
    };
    states->SetRenderState(D3DRS_AMBIENT, D3DXCOLOR(Tuning("Ambient.r"), Tuning("Ambient.g"), Tuning("Ambient.b"), 1));
    const int fogMode = static_cast<int>(Tuning("Fog.Mode"));
    states->SetRenderState(D3DRS_FOGENABLE, fogMode != 0 ? TRUE : FALSE);
    states->SetRenderState(D3DRS_FOGCOLOR,
                           D3DXCOLOR(Tuning("Fog.Color.r"), Tuning("Fog.Color.g"), Tuning("Fog.Color.b"), 1));
    states->SetRenderState(D3DRS_FOGVERTEXMODE, static_cast<DWORD>(fogMode));
    if (fogMode == D3DFOG_LINEAR) {
      states->SetRenderState(D3DRS_FOGSTART, bits(Tuning("Fog.LinearStart")));
      states->SetRenderState(D3DRS_FOGEND, bits(Tuning("Fog.LinearEnd")));
    } else {
      states->SetRenderState(D3DRS_FOGDENSITY, bits(Tuning("Fog.Density")));
    }
  }

  // One frame of the camera at half its path: magenta first, the sky and the sun (unless left out),
  // then the scene.
  Image Draw(Camera* camera, bool withSky = true) {
    const size_t keys = camera->GetKeyCount();
    EXPECT_GE(keys, 2u) << camera->GetName();
    if (keys) camera->SetLocalMatrix(camera->GetKeyMatrix(static_cast<unsigned>((keys - 1) / 2))->matrix);
    main_->SetCurrentCamera(camera);
    main_->Update();

    CDeviceStateManager* states = CDeviceStateManager::Instance();
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kMagenta, 1.0f, 0);
    EXPECT_EQ(device_->BeginScene(), D3D_OK);
    SetFrameValues();
    states->PushStates();
    if (withSky) DrawSkyAndSun(camera);
    states->PopStates();
    main_->Render();
    device_->EndScene();

    Image image;
    image.pixels = contenttest::ReadBackBuffer(device_, &image.width);
    image.height = image.width ? static_cast<UINT>(image.pixels.size() / image.width) : 0;
    return image;
  }

  // The sun step: the sky list and the sun's first mesh with a projection whose depth stays in
  // front of the far plane, the projection put back by hand (the state levels do not hold it).
  void DrawSkyAndSun(Camera* camera) {
    CDeviceStateManager* states = CDeviceStateManager::Instance();
    states->SetRenderState(D3DRS_FOGENABLE, FALSE);
    camera->Activate();
    D3DXMATRIX sky = camera->GetProjectionMatrix();
    sky._33 = 0.0f;
    sky._43 = kSkyDepth;
    const D3DXMATRIX projection = states->GetTransform(D3DTS_PROJECTION);
    states->SetTransform(D3DTS_PROJECTION, &sky);
    skyList_.Render();
    sun_->SetVisible(true, true);
    sun_->RenderMesh(device_, 0);
    sun_->SetVisible(false, true);
    states->SetTransform(D3DTS_PROJECTION, &projection);
  }

  // The back buffer as a PNG in the proof folder.
  void Save(const std::string& name) {
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device_->GetRenderTarget(0, &back), D3D_OK);
    const std::string path = (ProofFolder() / (name + ".png")).string();
    EXPECT_EQ(D3DXSaveSurfaceToFileA(platform::ToWindowsPath(path).c_str(), D3DXIFF_PNG, back, nullptr, nullptr),
              D3D_OK)
        << path;
    back->Release();
  }

  static fs::path ProofFolder() {
    const fs::path folder = fs::path(LUMIVALE_PROOF_FOLDER);
    fs::create_directories(folder);
    return folder;
  }

  std::vector<Camera*> Cameras() {
    std::vector<Camera*> out;
    for (const auto& entry : SelectObjectsByName<Camera>(*main_, "Camera_\\d\\d_\\d\\d")) out.push_back(entry.second);
    return out;
  }

  scenetest::NullDevice deviceMaker_;  // on whichever back end is chosen: gl here
  IDirect3DDevice9* device_ = nullptr;
  Storage::CDiskStorage content_, player_;
  TuningControl tuning_;
  std::unique_ptr<Scene> main_, sky_;
  RenderQueue skyList_;
  GeomObject* sun_ = nullptr;
  std::vector<std::unique_ptr<AnimationController>> walking_;
};

TEST_F(ContentProofTest, EveryCameraShowsSkyGroundAndSun) {
  testlog::LogMark mark;
  LoadScenes(true);
  const std::vector<Camera*> cameras = Cameras();
  ASSERT_EQ(cameras.size(), 25u);
  for (const fs::path& old : fs::directory_iterator(ProofFolder())) fs::remove(old);

  int sunChecks = 0;
  for (Camera* camera : cameras) {
    const std::string name = camera->GetName();
    SCOPED_TRACE(name);
    const Image image = Draw(camera);
    ASSERT_EQ(image.width, kWidth);
    ASSERT_EQ(image.height, kHeight);
    Save(name);
    EXPECT_EQ(image.Count(kMagenta), 0u) << "pixels nothing drew";
    EXPECT_GT(image.LumaStdDev(), 10.0) << "a flat image";
    const int group = GroupOf(name);
    if (group == 1) {
      // Overviews: sky at the top, lawn at the bottom.
      const D3DXVECTOR3 top = image.MeanRgb(0, kHeight / 10), bottom = image.MeanRgb(kHeight - kHeight / 10, kHeight);
      EXPECT_GT(top.z, top.x) << "top tenth not bluer than red";
      EXPECT_GT(bottom.y, bottom.z) << "bottom tenth not greener than blue";
      // And that lawn is the scene's: drawn alone, it still covers the bottom tenth.
      Image ground = Draw(camera, false);
      ground.pixels.erase(ground.pixels.begin(), ground.pixels.end() - kWidth * (kHeight / 10));
      EXPECT_EQ(ground.Count(kMagenta), 0u) << "the scene leaves the bottom tenth to the sky";
    }
    const D3DXMATRIX& sunWorld = sun_->GetWorldMatrix();
    D3DXVECTOR2 sun;
    const bool sunInView = Project(camera, D3DXVECTOR3(sunWorld._41, sunWorld._42, sunWorld._43), &sun) &&
                           sun.x >= 40 && sun.x < kWidth - 40 && sun.y >= 40 && sun.y < kHeight - 40;
    if (group == 6 && sunInView) {
      // The brightest half percent of the frame is the sun: every pixel at least as bright as the
      // quantile (ties included) lies near it.
      ++sunChecks;
      std::vector<double> luma(image.pixels.size());
      for (size_t i = 0; i < luma.size(); ++i) luma[i] = Image::Luma(image.pixels[i]);
      std::vector<double> sorted = luma;
      const size_t count = sorted.size() / 200;
      std::nth_element(sorted.begin(), sorted.begin() + (count - 1), sorted.end(), std::greater<double>());
      const double threshold = sorted[count - 1];
      size_t far = 0, bright = 0;
      for (size_t i = 0; i < luma.size(); ++i) {
        if (luma[i] < threshold) continue;
        ++bright;
        const float dx = float(i % kWidth) + 0.5f - sun.x, dy = float(i / kWidth) + 0.5f - sun.y;
        if (dx * dx + dy * dy > 40.0f * 40.0f) ++far;
      }
      EXPECT_EQ(far, 0u) << "of the " << bright << " brightest pixels (luma " << threshold
                         << " and above), away from the sun at (" << sun.x << ", " << sun.y << ")";
    }
  }
  EXPECT_GT(sunChecks, 0) << "no sun camera has the sun in view";
  const std::string log = mark.Since();
  for (const char* failure : {"FAILED", "rror"}) EXPECT_EQ(log.find(failure), std::string::npos) << log;

  // The contact sheet for review.
  if (std::system("command -v montage >/dev/null 2>&1") != 0) {
    std::printf("note: ImageMagick montage not found; no contact sheet\n");
    return;
  }
  const fs::path folder = ProofFolder();
  const std::string command = "cd '" + folder.string() +
                              "' && montage -label '%t' -pointsize 12 -tile 5x5 -geometry 320x180+4+4 "
                              "Camera_*.png contact-sheet.jpg";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  EXPECT_TRUE(fs::exists(folder / "contact-sheet.jpg"));
}

TEST_F(ContentProofTest, FiguresShowInThePathCameras) {
  // With the figures: each path camera's image and the rectangles the figures cover in it.
  LoadScenes(true);
  struct Shot {
    std::string camera;
    Image image;
    std::vector<Rect> figures;
  };
  std::vector<Shot> shots;
  for (Camera* camera : Cameras()) {
    if (GroupOf(camera->GetName()) != 4) continue;
    Shot shot{camera->GetName(), Draw(camera), {}};
    for (const char* name : kFigures) {
      const Rect r = FigureRect(camera, name);
      if (r.Area() >= 64) shot.figures.push_back(r);
    }
    shots.push_back(std::move(shot));
  }
  ASSERT_EQ(shots.size(), 4u);

  // Without them: the frames differ inside a figure's rectangle and nowhere else.
  LoadScenes(false);
  int seen = 0;
  for (const Shot& shot : shots) {
    SCOPED_TRACE(shot.camera);
    if (shot.figures.empty()) continue;
    ++seen;
    const Image image = Draw(main_->GetCamera(shot.camera));
    size_t inside = 0, insideChanged = 0, outsideChanged = 0;
    for (UINT y = 0; y < kHeight; ++y) {
      for (UINT x = 0; x < kWidth; ++x) {
        const D3DCOLOR a = image.At(x, y), b = shot.image.At(x, y);
        int difference = 0;
        for (int shift : {0, 8, 16}) difference += std::abs(Image::Channel(a, shift) - Image::Channel(b, shift));
        const bool changed = difference > 24;
        const bool within = std::any_of(shot.figures.begin(), shot.figures.end(),
                                        [x, y](const Rect& r) { return r.Contains(x, y); });
        inside += within;
        insideChanged += within && changed;
        outsideChanged += !within && changed;
      }
    }
    EXPECT_GT(insideChanged * 20, inside) << "figures hardly change their rectangles: " << insideChanged << " of "
                                          << inside;
    EXPECT_LT(outsideChanged, 200u) << "pixels changed away from the figures";
  }
  EXPECT_GT(seen, 0) << "no path camera sees a figure";
}

}  // namespace
