// The wallpaper's overlay mode per 1920 x 1080 frame: the overlay renderer's RGB and YUV uploads, and
// the whole PresentToDesktop on the null device (read back, upload, flip); then the built player's
// CPU seconds per second of a headless "/w" run (25 frames a second) at 1920 x 1080 on each back end.
// Everything runs in a temporary $LUMIVALE_HOME.
#include <windows.h>
#include <lumivale/paths.h>
#include <lumivale/user_testhooks.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "engine/core/SystemHelpers.h"
#include "engine/render/DeviceStateManager.h"
#include "platform/win32/system/answers.h"
#include "player/DesktopRenderer.h"
#include "player/RenderToDesktop.h"
#include "player/scene/Lumivale.h"

WORD GetTranslationResourceId() { return 111; }

extern char** environ;

namespace {

std::string FileText(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// User plus system CPU seconds of a process so far, all its threads; negative when unreadable.
double CpuSeconds(pid_t pid) {
  const std::string stat = FileText("/proc/" + std::to_string(pid) + "/stat");
  const size_t end = stat.rfind(')');  // the command name may hold blanks
  if (end == std::string::npos) return -1.0;
  std::istringstream fields(stat.substr(end + 2));
  std::string field;
  unsigned long long user = 0, system = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) user = std::stoull(field);
    if (i == 15) system = std::stoull(field);
  }
  return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

// The built player "/w" on `backend`, headless: CPU seconds per second over `seconds` once its
// start-up is done; negative when it did not start or get that far.
double WallpaperCpuLoad(const char* backend, double seconds) {
  const std::string logs = std::string(std::getenv("LUMIVALE_HOME")) + "/logs-" + backend;
  CreateDirectoryA(platform::ToWindowsPath(logs).c_str(), nullptr);
  RegWriteString(HKEY_LOCAL_MACHINE, "Software\\Quenvardis", "LogsRootDir", platform::ToWindowsPath(logs), true);
  setenv("LUMIVALE_D3D_BACKEND", backend, 1);
  const char* argv[] = {LUMIVALE_PLAYER_EXE, "/w", nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1.0;
  double load = -1.0;
  // The end of the start-up: power management is set up after the device and the scene.
  for (int i = 0; i < 1200; ++i) {
    if (FileText(logs + "/Lumivale.log").find("Register power setting notifications") != std::string::npos) {
      Sleep(1000);
      const double before = CpuSeconds(pid);
      const DWORD start = GetTickCount();
      Sleep(DWORD(seconds * 1000.0));
      const double after = CpuSeconds(pid);
      const double elapsed = double(GetTickCount() - start) / 1000.0;
      if (before >= 0.0 && after >= 0.0) load = (after - before) / elapsed;
      break;
    }
    if (waitpid(pid, nullptr, WNOHANG) == pid) return -1.0;
    Sleep(100);
  }
  // The mode's quit event ends the player as a newer instance would; killed when it does not.
  HANDLE quit = OpenEventA(EVENT_MODIFY_STATE, FALSE, "Quenvardis Animated Wallpaper event");
  if (quit) {
    SetEvent(quit);
    CloseHandle(quit);
  }
  for (int i = 0; i < 200 && waitpid(pid, nullptr, WNOHANG) != pid; ++i) {
    if (i == 199) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    Sleep(100);
  }
  return load;
}

}  // namespace

int main() {
  // Never the user's registry, desktop or logs.
  char home[] = "/tmp/lumivale-bench-XXXXXX";
  if (!mkdtemp(home)) return 1;
  setenv("LUMIVALE_HOME", home, 1);
  setenv("LUMIVALE_NET_LOOPBACK_ONLY", "1", 1);
  setenv("LUMIVALE_SOUND_BACKEND", "null", 1);
  setenv("ALSOFT_DRIVERS", "null", 1);
  setenv("LUMIVALE_WINDOW_BACKEND", "headless", 1);
  platform::SetTestMonitors("1920x1080");
  platform::SetAnswer("ddraw.overlay_caps", "overlay,stretch,destkey");
  platform::SetAnswer("ddraw.overlay_fourcc", "UYVY");
  const UINT width = 1920, height = 1080;

  std::vector<BYTE> frame(size_t(width) * height * 4);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = BYTE(i * 7);
  OverlayRenderer renderer;
  if (FAILED(renderer.Init(int(width), int(height)))) {
    std::printf("overlay renderer: no overlay\n");
    return 1;
  }
  for (bool yuv : {false, true}) {
    renderer.SetYuvInput(yuv);
    const double ns = NanosecondsPer(60, [&](long) { renderer.Render(frame.data()); });
    std::printf("%s: %.3f ms per 1920x1080 frame\n", yuv ? "UploadYuv" : "UploadRgb", ns / 1e6);
  }
  renderer.Release();

  Lumivale app("/w");
  app.m_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
  app.m_pd3dDevice = CreateBenchDevice(app.m_pD3D, width, height);
  if (!app.m_pd3dDevice) {
    std::printf("PresentToDesktop: no device\n");
    return 1;
  }
  app.m_d3dsdBackBuffer.Width = width;
  app.m_d3dsdBackBuffer.Height = height;
  CDeviceStateManager::Instance()->SetDevice(app.m_pd3dDevice);
  if (FAILED(app.SetupWallpaperRendering())) {
    std::printf("PresentToDesktop: set-up failed\n");
    return 1;
  }
  IDirect3DSurface9* scene = nullptr;
  app.m_pSceneTarget->GetTexture()->GetSurfaceLevel(0, &scene);
  app.m_pd3dDevice->SetRenderTarget(0, scene);
  scene->Release();
  const double ns = NanosecondsPer(60, [&](long) { app.PresentToDesktop(); });
  std::printf("PresentToDesktop (null): %.3f ms per 1920x1080 frame\n", ns / 1e6);
  // The desktop as the player will find it: composition on again, so "/w" is hosted.
  app.m_pRenderToDesktop->RestoreDesktop();
  app.m_pRenderToDesktop->ReleaseRenderer();
  SwitchCompositionOn();
  app.m_pd3dDevice->Release();
  app.m_pd3dDevice = nullptr;
  app.m_pD3D->Release();
  app.m_pD3D = nullptr;

  RegWriteString(HKEY_LOCAL_MACHINE, "Software\\Quenvardis", "DisableAnalytics", "1", true);
  setenv("LUMIVALE_MONITORS", "1920x1080", 1);
  for (const char* backend : {"null", "gl"}) {
    const double load = WallpaperCpuLoad(backend, 10.0);
    if (load < 0.0)
      std::printf("headless /w run (%s): did not start\n", backend);
    else
      std::printf("headless /w run (%s, frame limit 25 fps, 1920x1080): %.3f CPU seconds per second\n", backend, load);
  }
  std::filesystem::remove_all(home);
  return 0;
}
