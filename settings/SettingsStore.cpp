// The settings dialog's store: adapter 0's records, the defaults with their hardware rule, the checked
// load and the save, and the two readers of raw stored values.
#include "settings/SettingsDlg.h"

#include <ddraw.h>

#include <cstdlib>
#include <cstring>

#include "engine/core/Log.h"
#include "engine/core/SystemHelpers.h"
#include "engine/core/VideoMemory.h"
#include "settings/SettingsProgram.h"

namespace {

typedef void (*AnyProc)();  // the neutral function type between FARPROC and the real ones

void SetInt(Node& settings, const char* name, int value) { settings.Get(name) = NodeValue::FromInt(value); }

// DirectDraw's available video memory for surfaces in video memory; 0 when any step fails.
DWORD DirectDrawVideoMemory() {
  HMODULE ddraw = LoadLibraryA("DDRAW.DLL");
  if (!ddraw) return 0;
  DWORD total = 0;
  auto create = reinterpret_cast<DirectDrawCreateExProc>(
      reinterpret_cast<AnyProc>(GetProcAddress(ddraw, "DirectDrawCreateEx")));
  IDirectDraw7* directDraw = nullptr;
  if (create && SUCCEEDED(create(nullptr, reinterpret_cast<LPVOID*>(&directDraw), IID_IDirectDraw7, nullptr)) &&
      directDraw) {
    DDSCAPS2 caps = {};
    caps.dwCaps = DDSCAPS_VIDEOMEMORY;
    if (FAILED(directDraw->GetAvailableVidMem(&caps, &total, nullptr))) total = 0;
    directDraw->Release();
  }
  FreeLibrary(ddraw);
  return total;
}

}  // namespace

CSettingsDlg::CSettingsDlg() {
  std::memset(&m_d3dCaps, 0, sizeof m_d3dCaps);
  std::memset(m_Adapters, 0, sizeof m_Adapters);
  std::memset(m_Monitors, 0, sizeof m_Monitors);
}

CSettingsDlg::~CSettingsDlg() { m_Settings.DeleteChildren(); }

LRESULT CSettingsDlg::LoadSettings() {
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  if (d3d) {
    d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &m_d3dCaps);
    d3d->GetAdapterIdentifier(0, 0, &m_Adapters[0].d3dAdapterIdentifier);
    d3d->Release();
  }
  SetDefaults();
  m_Settings.LoadFromRegistryChecked(HKEY_LOCAL_MACHINE, kSettingsKey);
  return 0;
}

void CSettingsDlg::SetDefaults() {
  SetInt(m_Settings, "EnableMultiMonitorMode", 1);
  SetInt(m_Settings, "ShowBlackScreens", 1);
  SetInt(m_Settings, "ShowFPS", 0);
  SetInt(m_Settings, "GammaControl", 50);
  SetInt(m_Settings, "DisableOnMouseActivate", 1);
  SetInt(m_Settings, "SoundsVolumePercentage", 100);
  SetInt(m_Settings, "DisableSound", 0);
  SetInt(m_Settings, "DisableMusic", 0);
  SetInt(m_Settings, "MonitorAspectRatio", 4);
  SetInt(m_Settings, "WidescreenMode", 0);

  const DWORD memoryMiB = GetVideoMemoryForMonitor() / 1048576;
  const DWORD shaderVersion =
      D3DSHADER_VERSION_MAJOR(m_d3dCaps.PixelShaderVersion) * 10 + D3DSHADER_VERSION_MINOR(m_d3dCaps.PixelShaderVersion);
  const DWORD vendor = m_Adapters[0].d3dAdapterIdentifier.VendorId;
  const bool capable = ((vendor == 0x10DE || vendor == 0x1002) && shaderVersion >= 14) || shaderVersion >= 30;
  if (capable) {
    SetInt(m_Settings, "GraphicsQuality", memoryMiB > 256 ? 4 : 0);
    SetInt(m_Settings, "UseDesktopRes", memoryMiB > 128 ? 1 : 0);
    SetInt(m_Settings, "ModeWidth", 1024);
    SetInt(m_Settings, "ModeHeight", 768);
  } else {
    SetInt(m_Settings, "GraphicsQuality", 0);
    SetInt(m_Settings, "UseDesktopRes", 0);
    SetInt(m_Settings, "ModeWidth", 800);
    SetInt(m_Settings, "ModeHeight", 600);
  }
  SetInt(m_Settings, "ModeFormat", memoryMiB < 16 ? 23 : 22);
  SetInt(m_Settings, "MusicVolumePercentage", 70);
}

LRESULT CSettingsDlg::SaveSettings() {
  m_bLastSaveSucceeded = m_Settings.SaveToRegistry(HKEY_LOCAL_MACHINE, kSettingsKey);
  if (!m_bLastSaveSucceeded) ShowRegistryWriteError(m_hWnd);
  return 0;
}

DWORD GetVideoMemoryForMonitor() {
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  if (d3d) {
    // The tree is not loaded yet when the defaults ask, so the stored text is read as it stands.
    std::string stored;
    UINT index = 0;
    if (SUCCEEDED(RegReadString(HKEY_LOCAL_MACHINE, kSettingsKey, "CurMonitor", stored, true)) && stored.size() >= 2)
      index = UINT(std::strtol(stored.c_str() + 2, nullptr, 10));
    if (index > d3d->GetAdapterCount() - 1) index = 0;
    HMONITOR monitor = d3d->GetAdapterMonitor(index);
    int ramBytes = 0;
    GetVideoMemoryFromWmi(monitor, &ramBytes);
    d3d->Release();
    if (ramBytes != 0) return DWORD(ramBytes);
  }
  return DirectDrawVideoMemory();
}

std::string GetSiteLanguageCode() {
  std::string stored;
  const bool present = SUCCEEDED(RegReadString(HKEY_LOCAL_MACHINE, kSettingsKey, "Language", stored, true));
  for (const char* code : {"de", "fr", "ru"})
    if (stored == std::string("3: ") + code) return code;
  if (present && stored != "3: en")
    LogMessage("Settings: \"Language\" holds \"%s\", not a language of the program: English used\n", stored.c_str());
  return "en";
}
