// The player's scene application drawn through OpenGL in the test process, stepped as the testing mode
// steps it, with its pictures read back and kept for people to look at.
//
//   GlSceneAvailable   whether a gl context can be made here (tests skip without one)
//   SCENEGL_SKIP_UNLESS_READY   skips without gl, or when this process already made its scene
//   Picture, Compare   a front-buffer image, its luma figures, and the difference of two inside and
//                      outside a rectangle or a set of them (Rect, ObjectRect)
//   ReadSurface        a lockable surface's pixels, also kept as a PNG file
//   GlScene            a `Lumivale` made by `Create` on a 640 x 480 headless gl screen (further
//                      settings through WriteSetting before Create)
//   WriteContactSheet  every kept picture of a folder on one sheet (when `montage` exists)
//
// Use (one scene application per process, as in the player: ctest runs every test in its own):
//   SCENEGL_SKIP_UNLESS_READY();
//   scenegl::GlScene scene(LUMIVALE_PROOF_DIR);   // the folder the pictures go to
//   ASSERT_TRUE(scene.Create());
//   scene.Step(25);                               // one second of scene time
//   scenegl::Picture a = scene.Capture("one-second");
//   scene.RenderAgain();                          // the same instant drawn once more
//
// The test executable embeds the player's resources and defines LUMIVALE_PLAYER_DIR (the player folder,
// whose scene package the application loads).
#pragma once

#include "player/scene/Lumivale.h"

#include "engine/core/SystemHelpers.h"
#include "engine/core/Timer.h"
#include "engine/scene/Scene.h"
#include "engine/tuning/TuningControl.h"

#include "platform/d3d9/backend.h"

#include <d3d9.h>
#include <d3dx9.h>
#include <lumivale/d3d9_test.h>
#include <lumivale/paths.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <string>
#include <vector>

namespace scenegl {

// One frame of the testing mode: 25 frames are a second of scene time.
constexpr float kFrameSeconds = 0.04f;
constexpr UINT kWidth = 640, kHeight = 480;

inline bool GlSceneAvailable() {
  platform::d3d9test::BackendFactory gl = platform::d3d9test::GlBackendFactory();
  return gl && gl() != nullptr;
}

// The scene applications this process has made: the player's single-instance lock stays with the
// process, so a second one cannot start.
inline int& ScenesMade() {
  static int made = 0;
  return made;
}

#define SCENEGL_SKIP_UNLESS_READY()                                                                   \
  do {                                                                                                \
    if (!scenegl::GlSceneAvailable()) GTEST_SKIP() << "no OpenGL context here";                       \
    if (scenegl::ScenesMade() > 0) GTEST_SKIP() << "one scene application per process: run it alone"; \
  } while (false)

// A picture of the screen as 32-bit words (A8R8G8B8), row by row.
struct Picture {
  UINT width = 0, height = 0;
  std::vector<D3DCOLOR> pixels;

  static double Luma(D3DCOLOR c) {
    return (0.299 * double((c >> 16) & 0xFF) + 0.587 * double((c >> 8) & 0xFF) + 0.114 * double(c & 0xFF)) / 255.0;
  }
  double MeanLuma() const {
    double sum = 0.0;
    for (D3DCOLOR c : pixels) sum += Luma(c);
    return pixels.empty() ? 0.0 : sum / double(pixels.size());
  }
  double LumaDeviation() const {
    const double mean = MeanLuma();
    double squares = 0.0;
    for (D3DCOLOR c : pixels) squares += (Luma(c) - mean) * (Luma(c) - mean);
    return pixels.empty() ? 0.0 : std::sqrt(squares / double(pixels.size()));
  }
  // The largest colour channel of any pixel, 0..255.
  int BrightestChannel() const {
    int most = 0;
    for (D3DCOLOR c : pixels) most = std::max({most, int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF)});
    return most;
  }
};

// A rectangle of pixels [left, right) x [top, bottom).
struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  bool Empty() const { return right <= left || bottom <= top; }
};

// The screen rectangle of an object's world bounds under the camera, clipped to the screen; empty when
// the object is not in view.
inline Rect ObjectRect(GeomObject* object, Camera* camera) {
  float left, top, right, bottom;
  object->GetScreenRect(camera, &left, &top, &right, &bottom);
  Rect r;
  if (!(left < right && top < bottom)) return r;
  auto clip = [](float v, UINT size) { return int(std::min(std::max(v, 0.0f), float(size))); };
  r = {clip(std::floor(left), kWidth), clip(std::floor(top), kHeight), clip(std::ceil(right), kWidth),
       clip(std::ceil(bottom), kHeight)};
  return r.Empty() ? Rect() : r;
}

// Mean absolute channel difference (0..1) of two pictures of one size, inside any of the rectangles and
// outside all of them.
struct Difference {
  double inside = 0.0, outside = 0.0;
  // The inside differs at least ten times as much as the outside.
  bool StandsOut() const { return inside > 0.0 && inside >= 10.0 * outside; }
};
inline Difference Compare(const Picture& a, const Picture& b, const std::vector<Rect>& rects) {
  Difference d;
  if (a.width != b.width || a.height != b.height) return d;
  double sums[2] = {0.0, 0.0};
  size_t counts[2] = {0, 0};
  for (UINT y = 0; y < a.height; ++y) {
    for (UINT x = 0; x < a.width; ++x) {
      const D3DCOLOR p = a.pixels[y * a.width + x], q = b.pixels[y * a.width + x];
      double delta = 0.0;
      for (int shift : {16, 8, 0}) delta += std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF));
      const bool inside =
          std::any_of(rects.begin(), rects.end(), [&](const Rect& r) { return r.Contains(int(x), int(y)); });
      sums[inside ? 0 : 1] += delta / (3.0 * 255.0);
      ++counts[inside ? 0 : 1];
    }
  }
  d.inside = counts[0] ? sums[0] / double(counts[0]) : 0.0;
  d.outside = counts[1] ? sums[1] / double(counts[1]) : 0.0;
  return d;
}
// The same over one rectangle.
inline Difference Compare(const Picture& a, const Picture& b, int left, int top, int right, int bottom) {
  return Compare(a, b, std::vector<Rect>{Rect{left, top, right, bottom}});
}

// The pixels of an A8R8G8B8 surface that the caller may lock, also kept as the PNG file `file`.
inline Picture ReadSurface(IDirect3DSurface9* surface, UINT width, UINT height, const std::string& file) {
  Picture picture;
  D3DLOCKED_RECT locked;
  if (SUCCEEDED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
    picture.width = width;
    picture.height = height;
    picture.pixels.resize(size_t(width) * height);
    for (UINT y = 0; y < height; ++y)
      std::memcpy(&picture.pixels[size_t(y) * width], static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch,
                  width * 4);
    surface->UnlockRect();
  }
  const std::string path = platform::ToWindowsPath(file);
  EXPECT_EQ(D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_PNG, surface, nullptr, nullptr), D3D_OK) << path;
  return picture;
}

// Puts every PNG picture of the folder on "contact-sheet.jpg", labelled with its name; nothing when
// ImageMagick's montage is missing. Written under a temporary name first: tests run in parallel.
inline void WriteContactSheet(const std::string& folder) {
  if (std::system("command -v montage >/dev/null 2>&1") != 0) return;
  const std::string part = folder + "/contact-sheet." + std::to_string(getpid()) + ".jpg";
  const std::string command = "cd '" + folder + "' && montage -label '%t' -pointsize 14 -geometry 320x240+4+4 -tile 4x " +
                              "$(ls *.png | sort) '" + part + "' >/dev/null 2>&1 && mv -f '" + part + "' '" +
                              folder + "/contact-sheet.jpg'";
  if (std::system(command.c_str()) != 0) std::filesystem::remove(part);
}

// The scene application in this process on the gl back end at 640 x 480, with its own registry
// ("DisableAnalytics", "AppPath" at the player folder, "GraphicsQuality" 4, "ShowPeople" 1).
class GlScene {
public:
  explicit GlScene(std::string proofFolder) : m_folder(std::move(proofFolder)) {
    std::filesystem::create_directories(m_folder);
    setenv("LUMIVALE_WINDOW_BACKEND", "headless", 1);
    setenv("LUMIVALE_D3D_BACKEND", "gl", 1);
    setenv("LUMIVALE_MONITORS", "640x480", 1);
    RegWriteString(HKEY_LOCAL_MACHINE, "Software\\Quenvardis", "DisableAnalytics", "1", true);
    WriteSetting("AppPath", platform::ToWindowsPath(LUMIVALE_PLAYER_DIR));
    WriteSetting("GraphicsQuality", "2: 4");
    WriteSetting("ShowPeople", "2: 1");
  }
  ~GlScene() {
    if (m_pApp) {
      m_pApp->ReleaseEnvironment();
      delete m_pApp;
    }
    setenv("LUMIVALE_D3D_BACKEND", "null", 1);
    WriteContactSheet(m_folder);
  }
  // Another setting of the product's key ("2: 1" for the integer 1), written before Create reads it.
  void WriteSetting(const std::string& name, const std::string& value) {
    RegWriteString(HKEY_LOCAL_MACHINE, kProductKey, name, value, true);
  }
  GlScene(const GlScene&) = delete;
  GlScene& operator=(const GlScene&) = delete;

  // Makes the application as the player's testing mode does, or with another command line ("/w");
  // false when Create fails.
  bool Create(const std::string& commandLine = "/TESTINGMODE=1,1,1") {
    ++ScenesMade();
    m_pApp = new Lumivale(commandLine.c_str());
    if (FAILED(m_pApp->Create(GetModuleHandleA(nullptr)))) return false;
    return m_pApp->m_pd3dDevice != nullptr && m_pApp->m_pMainScene != nullptr;
  }
  Lumivale& App() { return *m_pApp; }
  Scene& MainScene() { return *m_pApp->m_pMainScene; }
  TuningControl& Tuning() { return m_pApp->m_Tuning; }

  // Frames of the testing mode: each steps the clock by 0.04 s, then draws and presents.
  void Step(int frames = 1) {
    m_pApp->m_pGlobalTimer->SetSpeed(kFrameSeconds);
    for (int i = 0; i < frames; ++i) {
      m_pApp->ProcessFrame();
      m_pApp->Present();
    }
  }
  // The instant of the last frame drawn once more: a frame whose clock step is 0.
  void RenderAgain() {
    m_pApp->m_pGlobalTimer->SetSpeed(0.0f);
    m_pApp->ProcessFrame();
    m_pApp->Present();
    m_pApp->m_pGlobalTimer->SetSpeed(kFrameSeconds);
  }
  // A tuning change as the on-screen editor makes it.
  void Change(const std::string& name, float value) {
    *m_pApp->m_Tuning.Get(name, value) = value;
    m_pApp->m_Tuning.ValueChanged(name, value);
  }

  // The presented picture, read as a screenshot reads it, also kept as <folder>/<name>.png.
  Picture Capture(const std::string& name) {
    Picture picture;
    IDirect3DDevice9* device = m_pApp->m_pd3dDevice;
    IDirect3DSurface9* surface = nullptr;
    if (FAILED(device->CreateOffscreenPlainSurface(kWidth, kHeight, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &surface,
                                                   nullptr))) {
      ADD_FAILURE() << "no surface for " << name;
      return picture;
    }
    if (FAILED(device->GetFrontBufferData(0, surface))) {
      ADD_FAILURE() << "GetFrontBufferData failed for " << name;
      surface->Release();
      return picture;
    }
    picture = ReadSurface(surface, kWidth, kHeight, m_folder + "/" + name + ".png");
    surface->Release();
    return picture;
  }

private:
  static constexpr const char* kProductKey = "Software\\Quenvardis\\Lumivale 3D Screensaver";
  std::string m_folder;
  Lumivale* m_pApp = nullptr;
};

}  // namespace scenegl
