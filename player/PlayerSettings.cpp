// Player settings: defaults then the registry, the display mode and windowed flag they choose, the default
// texture and render states, the aspect ratio, the shell's language and translations, and the identity.
//
//   1. ReadSettings, SetDefaultSettings
//   2. PrepareDeviceSettings, SelectDisplayMode
//   3. ApplyTextureQuality, RestoreDeviceObjects, GetMonitorAspectRatio
//   4. GetLanguage, TranslateText, identity operations
#include "player/ScreensaverApp.h"

#include <cstring>
#include <mutex>

#include "engine/core/Log.h"
#include "engine/core/SystemHelpers.h"
#include "engine/core/Translation.h"
#include "engine/render/DeviceStateManager.h"
#include "engine/render/RenderToTexture.h"

namespace {

const char kRegistryRoot[] = "Software\\Quenvardis\\";

// The entry becomes an int of that value, whatever it held before.
void SetIntEntry(Node& settings, const char* name, int value) {
  NodeValue& entry = settings.Get(name);
  entry.m_iKind = NodeValue::kInt;
  entry.m_iValue = value;
  entry.m_sValue.clear();
}

}  // namespace

// ---- 1. settings and defaults ----

int CScreensaverApp::ReadSettings() {
  LogMessage("Reading m_Settings\n");
  SetDefaultSettings();
  if (m_Settings.Has("GraphicsQuality", NodeValue::kInt)) {
    LogMessage("Autodetected graphics quality: %i\n", m_Settings.Get("GraphicsQuality").GetInt());
  }
  if (!m_Settings.LoadFromRegistryChecked(HKEY_LOCAL_MACHINE, kRegistryRoot + m_strProductTitle)) {
    LogMessage("Warning: Can't load m_Settings!\n");
  }
  return 0;
}

void CScreensaverApp::SetDefaultSettings() {
  SetIntEntry(m_Settings, "EnableMultiMonitorMode", 1);
  SetIntEntry(m_Settings, "ShowBlackScreens", 1);
  SetIntEntry(m_Settings, "ShowFPS", 0);
  SetIntEntry(m_Settings, "GammaControl", 50);
  SetIntEntry(m_Settings, "DisableOnMouseActivate", 1);
  SetIntEntry(m_Settings, "SoundsVolumePercentage", 100);
  SetIntEntry(m_Settings, "MusicVolumePercentage", 100);
  SetIntEntry(m_Settings, "DisableSound", 0);
  SetIntEntry(m_Settings, "DisableMusic", 0);
  SetIntEntry(m_Settings, "MonitorAspectRatio", 4);
  SetIntEntry(m_Settings, "WidescreenMode", 0);
  SetIntEntry(m_Settings, "HighQualityTextures", 1);
}

// ---- 2. display mode ----

HRESULT CScreensaverApp::PrepareDeviceSettings() {
  ReadSettings();
  if (m_Settings.Has("GraphicsQuality", NodeValue::kInt)) {
    LogMessage("Setting graphics quality: %i\n", m_Settings.Get("GraphicsQuality").GetInt());
  }
  const float* windowed = m_Tuning.Get("Windowed", 0.0f);
  m_bWindowed = (windowed && *windowed >= 1.0f) ? DWORD(*windowed) : 0;
  if (m_bWallpaperMode) {
    LogMessage("Switching to windowed mode\n");
    m_bWindowed = 1;
  }
  SelectDisplayMode(m_dwCurrentAdapter);
  return 0;
}

void CScreensaverApp::SelectDisplayMode(UINT adapterIndex) {
  if (adapterIndex >= m_dwNumAdapters) return;
  AdapterRecord& adapter = m_Adapters[adapterIndex];
  adapter.dwCurrentDevice = 0;

  // A per-adapter entry wins once it is set, even to 0; only an unset one falls back to the general name.
  auto readInt = [&](const char* name) {
    return m_Settings.GetOr(FormatString("%s%i", name, int(adapterIndex)), name).GetInt();
  };
  const int useDesktop = readInt("UseDesktopRes");
  D3DDISPLAYMODE mode = {UINT(readInt("ModeWidth")), UINT(readInt("ModeHeight")), 0, D3DFORMAT(readInt("ModeFormat"))};
  if ((useDesktop || m_bWallpaperMode) && m_pD3D) {
    m_pD3D->GetAdapterDisplayMode(adapter.devices[0].d3dCaps.AdapterOrdinal, &mode);
  }
  adapter.devices[0].dwCurrentMode = FindModeIndex(adapterIndex, mode.Width, mode.Height, mode.Format);

  const char* monitorName = "";
  for (DWORD i = 0; i < m_dwNumMonitors; ++i) {
    if (m_Monitors[i].nAdapter == int(adapterIndex)) {
      monitorName = m_Monitors[i].szMonitorString;
      break;
    }
  }
  LogMessage("Monitor %s:\n", monitorName);
  LogMessage(useDesktop ? "Setting desktop resolution: %ux%ux%s\n" : "Setting video mode: %ux%ux%s\n", mode.Width,
             mode.Height, GetFormatName(mode.Format));

  const char* formatName = GetFormatName(mode.Format);
  LogMessage("Supported texture formats for %s:\n", formatName);
  LogSupportedTextureFormats(this, 0, mode.Format);
  LogMessage("Supported depth/stencil buffer formats for %s:\n", formatName);
  LogSupportedDepthFormats(this, mode.Format);
  LogMessage("Supported render target texture formats for %s:\n", formatName);
  LogSupportedTextureFormats(this, D3DUSAGE_RENDERTARGET, mode.Format);
  LogMessage("\n");
}

// ---- 3. states, reset, aspect ratio ----

void CScreensaverApp::ApplyTextureQuality() {
  CDeviceStateManager* states = CDeviceStateManager::Instance();
  const DWORD filters = m_d3dCaps.TextureFilterCaps;
  for (DWORD sampler = 0; sampler < 8; ++sampler) {
    const bool anisotropic = m_Settings.Get("DisableAnisotropicFiltering").GetInt() == 0;
    if (anisotropic && (filters & D3DPTFILTERCAPS_MAGFANISOTROPIC)) {
      states->SetSamplerState(sampler, D3DSAMP_MAGFILTER, D3DTEXF_ANISOTROPIC);
    } else if (filters & D3DPTFILTERCAPS_MAGFLINEAR) {
      states->SetSamplerState(sampler, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    } else if (filters & D3DPTFILTERCAPS_MAGFPOINT) {
      states->SetSamplerState(sampler, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    }
    if (anisotropic && (filters & D3DPTFILTERCAPS_MINFANISOTROPIC)) {
      states->SetSamplerState(sampler, D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC);
    } else if (filters & D3DPTFILTERCAPS_MINFLINEAR) {
      states->SetSamplerState(sampler, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    } else if (filters & D3DPTFILTERCAPS_MINFPOINT) {
      states->SetSamplerState(sampler, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    }
  }

  if (m_d3dCaps.TextureCaps & D3DPTEXTURECAPS_MIPMAP) {
    // Chips whose linear mip filtering is known to misbehave get point filtering.
    static const DWORD kPointMipDevices[] = {0x20, 0x28, 0x29, 0x2C, 0x2D, 0xA0};
    const DWORD deviceId =
        m_dwCurrentAdapter < kMaxAdapters ? m_Adapters[m_dwCurrentAdapter].d3dAdapterIdentifier.DeviceId : 0;
    bool pointOnly = false;
    for (DWORD id : kPointMipDevices) pointOnly = pointOnly || id == deviceId;
    DWORD mipFilter = 0;
    if ((filters & D3DPTFILTERCAPS_MIPFLINEAR) && !pointOnly) {
      mipFilter = D3DTEXF_LINEAR;
    } else if (filters & D3DPTFILTERCAPS_MIPFPOINT) {
      mipFilter = D3DTEXF_POINT;
    }
    if (mipFilter) {
      for (DWORD sampler = 0; sampler < 8; ++sampler) states->SetSamplerState(sampler, D3DSAMP_MIPFILTER, mipFilter);
    }
  }

  states->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
  states->SetRenderState(D3DRS_DITHERENABLE, FALSE);
  states->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
  states->SetRenderState(D3DRS_ZENABLE, TRUE);
  states->SetRenderState(D3DRS_LIGHTING, TRUE);
  states->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
  states->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  states->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  states->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  states->SetRenderState(D3DRS_FOGENABLE, FALSE);
  states->SetRenderState(D3DRS_CLIPPING, TRUE);
  states->SetRenderState(D3DRS_RANGEFOGENABLE, TRUE);
  states->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  states->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
  states->SetRenderState(D3DRS_ALPHAREF, 0);

  const float* mipMaps = m_Tuning.Get("MipMapNumber", 10.0f);
  const int levels = mipMaps ? int(*mipMaps) : 10;
  SetTextureMipLevels(levels);
  SetDiffuseAlphaTextureMipLevels(levels);
  SetLightTextureMipLevels(levels);
  SetAlphaTextureMipLevels(levels);
}

HRESULT CScreensaverApp::RestoreDeviceObjects() {
  D3DPRESENT_PARAMETERS* parameters = m_pPresentParameters ? m_pPresentParameters : &m_d3dpp;
  if (CDeviceStateManager::Instance()->ResetDevice(parameters)) GetGlobalTimer()->Resume();
  ApplyTextureQuality();
  return 0;
}

float CScreensaverApp::GetMonitorAspectRatio() {
  switch (m_Settings.Get("MonitorAspectRatio").GetInt()) {
    case 0: return 1.25f;
    case 1: return 1.3333334f;
    case 2: return 1.7777778f;
    case 3: return 1.6f;
    case 4: {
      const D3DDISPLAYMODE& desktop = m_Adapters[m_dwCurrentAdapter < kMaxAdapters ? m_dwCurrentAdapter : 0].d3ddmDesktop;
      // Before the adapters are known there is no desktop size to divide.
      if (desktop.Width && desktop.Height) return float(desktop.Width) / float(desktop.Height);
      return m_fAspectRatio;
    }
    case 5: return 2.3333333f;
    default: return m_fAspectRatio;
  }
}

// ---- 4. language, translations, identity ----

std::string CScreensaverApp::GetLanguage() {
  std::string value;
  RegReadString(HKEY_LOCAL_MACHINE, kRegistryRoot + m_strProductTitle, "Language", value, true);
  // The settings tree's string form: "3: " and the tag, nothing more.
  if (value.size() == 5 && value.compare(0, 3, "3: ") == 0) {
    const std::string tag = value.substr(3);
    if (tag == "de" || tag == "fr" || tag == "ru") return tag;
  }
  return "en";
}

std::string CScreensaverApp::TranslateText(const std::string& text) {
  // The language is chosen once per process, at the first translation.
  static std::once_flag chosen;
  std::call_once(chosen, [this] {
    CTranslationTable* table = GetTranslationTable();
    table->SetLanguage(GetLanguage());
    table->SetTextBlock("Screensaver");
  });
  return Translate(text);
}

std::string CScreensaverApp::GetProductName() { return m_strProductName; }

std::string CScreensaverApp::GetProductKey() { return m_strProductKey; }

std::string CScreensaverApp::GetVersionString() { return m_strVersion; }

std::string CScreensaverApp::GetBuildHash() {
  if (m_strBuildHash.empty()) {
    if (HRSRC resource = FindResourceA(nullptr, "BUILDHASH", RT_RCDATA)) {
      HGLOBAL data = LoadResource(nullptr, resource);
      const char* text = data ? static_cast<const char*>(LockResource(data)) : nullptr;
      if (text) m_strBuildHash.assign(text, strnlen(text, SizeofResource(nullptr, resource)));
    }
  }
  return m_strBuildHash;
}
