// The system report of the start-up log and the usage reporting of the player.
//
//   1. LogSystemReport          date and time, processor (CPUID), clock rates, Windows, rights, screen saver
//   2. GetWindowsVersionText    "Microsoft Windows 10 Pro (build 19045), 64-bit" and the older families
//   3. adapter and caps         LogAdapterIdentifier, LogDeviceCaps
//   4. formats                  LogSupportedTextureFormats, LogSupportedDepthFormats (GetFormatName is the
//                               render resources' one)
//   5. StartAnalytics           the usage client and its first hits
#include "player/D3DApplication.h"

#include <cpuid.h>

#include <cstring>
#include <vector>

#include "engine/core/Analytics.h"
#include "engine/core/Log.h"
#include "engine/core/Timer.h"
#include "engine/render/RenderToTexture.h"

namespace {

typedef void (*AnyProc)();  // the neutral function type between FARPROC and the real ones

struct CpuidResult {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
};

CpuidResult Cpuid(unsigned leaf) {
  CpuidResult r;
  __cpuid(leaf, r.eax, r.ebx, r.ecx, r.edx);
  return r;
}

void AppendRegister(std::string& text, unsigned value) { text.append(reinterpret_cast<const char*>(&value), 4); }

void LogProcessor() {
  const CpuidResult leaf0 = Cpuid(0);
  std::string vendor;
  AppendRegister(vendor, leaf0.ebx);
  AppendRegister(vendor, leaf0.edx);
  AppendRegister(vendor, leaf0.ecx);
  const unsigned maxLeaf = leaf0.eax;
  const unsigned maxExtended = Cpuid(0x80000000u).eax;

  if (maxExtended < 0x80000004u) {
    LogMessage("CPU: %s\n", vendor.c_str());
  } else {
    std::string brand;
    for (unsigned leaf = 0x80000002u; leaf <= 0x80000004u; ++leaf) {
      const CpuidResult r = Cpuid(leaf);
      AppendRegister(brand, r.eax);
      AppendRegister(brand, r.ebx);
      AppendRegister(brand, r.ecx);
      AppendRegister(brand, r.edx);
    }
    brand.resize(std::strlen(brand.c_str()));
    while (!brand.empty() && brand.back() == ' ') brand.pop_back();
    LogMessage("CPU: %s (%s)\n", brand.c_str(), vendor.c_str());
  }

  if (maxLeaf >= 1) {
    const CpuidResult leaf1 = Cpuid(1);
    std::string features;
    if (leaf1.edx & (1u << 0)) features += "FPU ";
    if (leaf1.edx & (1u << 23)) features += "MMX ";
    if (leaf1.edx & (1u << 25)) features += "SSE ";
    if (leaf1.edx & (1u << 26)) features += "SSE2 ";
    if (leaf1.ecx & (1u << 0)) features += "SSE3 ";
    if (vendor == "GenuineIntel") {
      if (leaf1.ecx & (1u << 9)) features += "SSSE3 ";
      if (leaf1.ecx & (1u << 7)) features += "EST ";
    }
    if (leaf1.edx & (1u << 28)) features += "HTT ";
    if (vendor == "AuthenticAMD" && maxExtended > 0x80000000u) {
      const CpuidResult extended = Cpuid(0x80000001u);
      if (extended.edx & (1u << 31)) features += "3DNow! ";
      if (extended.edx & (1u << 30)) features += "Ex3DNow! ";
      if (extended.edx & (1u << 22)) features += "MmxExt ";
    }
    if (!features.empty()) LogMessage(" features: %s\n", features.c_str());
  }

  SYSTEM_INFO system = {};
  GetSystemInfo(&system);
  const DWORD processors = system.dwNumberOfProcessors ? system.dwNumberOfProcessors : 1;
  std::vector<PROCESSOR_POWER_INFORMATION> power(processors);
  const NTSTATUS status = CallNtPowerInformation(ProcessorInformation, nullptr, 0, power.data(),
                                                 ULONG(power.size() * sizeof(PROCESSOR_POWER_INFORMATION)));
  if (status == STATUS_SUCCESS) {
    for (DWORD i = 0; i < processors; ++i) {
      LogMessage(" core %i frequency: current %u Mhz, maximum %u Mhz\n", int(i), unsigned(power[i].CurrentMhz),
                 unsigned(power[i].MaxMhz));
    }
  } else {
    LogMessage("CallNtPowerInformation call failed (error: %x).\n", unsigned(status));
    LogMessage("CPU ~ %i Mhz.\n", maxLeaf >= 0x16 ? int(Cpuid(0x16).eax) : -1);
  }
}

bool IsAdministrator() {
  SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  if (!AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0,
                                0, &administrators)) {
    return false;
  }
  BOOL member = FALSE;
  if (!CheckTokenMembership(nullptr, administrators, &member)) member = FALSE;
  FreeSid(administrators);
  return member != FALSE;
}

}  // namespace

// ---- 1. LogSystemReport ----

void LogSystemReport() {
  SYSTEMTIME now = {};
  GetTimerLocalTime(&now);
  LogMessage("Local date/time: %02u.%02u.%02u %02u %02u:%02u:%02u\n", unsigned(now.wDay), unsigned(now.wMonth),
             unsigned(now.wYear), unsigned(now.wDayOfWeek), unsigned(now.wHour), unsigned(now.wMinute),
             unsigned(now.wSecond));
  LogProcessor();
  LogMessage("%s\n", GetWindowsVersionText().c_str());
  LogMessage("User has administrative rights: %s\n", IsAdministrator() ? "yes" : "no");
  BOOL active = FALSE;
  if (SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &active, 0)) {
    LogMessage("Screensaver active: %s\n", active ? "yes" : "no");
  }
  int timeout = 0;
  if (SystemParametersInfoA(SPI_GETSCREENSAVETIMEOUT, 0, &timeout, 0)) LogMessage("Screensaver timeout: %i\n", timeout);
}

// ---- 2. GetWindowsVersionText ----

namespace {

const char* Edition10(DWORD edition) {
  switch (edition) {
    case 4: return "Enterprise";
    case 27: return "Enterprise N";
    case 48: return "Pro";
    case 49: return "Pro N";
    case 70: return "Enterprise E";
    case 72: return "Enterprise Evaluation ";
    case 84: return "Enterprise N Evaluation ";
    case 98: return "Home N";
    case 99: return "Home China";
    case 100: return "Home Single Language";
    case 101: return "Home";
    case 121: return "Education";
    case 122: return "Education N";
    case 123: return "IoT Core";
    case 125: return "Enterprise 2015 LTSB ";
    case 126: return "Enterprise 2015 LTSB N";
    case 129: return "Enterprise 2015 LTSB Evaluation";
    case 130: return "nterprise 2015 LTSB N Evaluation";
    case 161: return "Pro for Workstations";
    case 162: return "Pro for Workstations N";
    default: return "";
  }
}

const char* Edition6(DWORD edition) {
  switch (edition) {
    case 1: return "Ultimate Edition";
    case 2: return "Home Basic Edition";
    case 3: return "Home Premium Edition";
    case 4:
    case 10: return "Enterprise Edition";
    case 6: return "Business Edition";
    case 7: return "Standard Edition";
    case 8: return "Datacenter Edition";
    case 9: return "Small Business Server";
    case 11: return "Starter Edition";
    case 12: return "Datacenter Edition (core installation)";
    case 13: return "Standard Edition (core installation)";
    case 14: return "Enterprise Edition (core installation)";
    case 15: return "Enterprise Edition for Itanium-based Systems";
    case 17: return "Web Server Edition";
    case 18: return "Cluster Server Edition";
    case 25: return "Small Business Server Premium Edition";
    case 48: return "Professional";
    default: return "";
  }
}

}  // namespace

std::string GetWindowsVersionText() {
  OSVERSIONINFOEXA version = {};
  version.dwOSVersionInfoSize = sizeof(version);
  if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&version))) return std::string();

  SYSTEM_INFO system = {};
  HMODULE kernel = LoadLibraryA("kernel32.dll");
  typedef void(WINAPI * GetNativeSystemInfoProc)(LPSYSTEM_INFO);
  auto nativeSystemInfo = kernel ? reinterpret_cast<GetNativeSystemInfoProc>(
                                       reinterpret_cast<AnyProc>(GetProcAddress(kernel, "GetNativeSystemInfo")))
                                 : nullptr;
  if (nativeSystemInfo) {
    nativeSystemInfo(&system);
  } else {
    GetSystemInfo(&system);
  }

  if (version.dwPlatformId != VER_PLATFORM_WIN32_NT || version.dwMajorVersion < 5) {
    if (kernel) FreeLibrary(kernel);
    return "Unsupported Windows version";
  }

  DWORD edition = 0;
  auto productInfo = kernel ? reinterpret_cast<GetProductInfoProc>(
                                  reinterpret_cast<AnyProc>(GetProcAddress(kernel, "GetProductInfo")))
                            : nullptr;
  if (productInfo) productInfo(version.dwMajorVersion, version.dwMinorVersion, 0, 0, &edition);
  if (kernel) FreeLibrary(kernel);

  const bool workstation = version.wProductType == VER_NT_WORKSTATION;
  const WORD suite = version.wSuiteMask;
  const WORD architecture = system.wProcessorArchitecture;
  std::string text = "Microsoft ";
  if (version.dwMajorVersion == 10) {
    if (workstation) {
      text += version.dwBuildNumber < 22000 ? "Windows 10 " : "Windows 11 ";
    } else {
      text += "Windows Server 2016 ";
    }
    text += Edition10(edition);
  } else if (version.dwMajorVersion == 6) {
    switch (version.dwMinorVersion) {
      case 0: text += workstation ? "Windows Vista " : "Windows Server 2008 "; break;
      case 1: text += workstation ? "Windows 7 " : "Windows Server 2008 R2 "; break;
      case 2: text += workstation ? "Windows 8 " : "Windows Server 2008 R2 "; break;
      case 3: text += workstation ? "Windows 8.1 " : "Windows Server 2012 R2 "; break;
      default: break;
    }
    text += Edition6(edition);
  } else if (version.dwMajorVersion == 5) {
    if (version.dwMinorVersion == 2) {
      if (GetSystemMetrics(SM_SERVERR2)) {
        text += "Windows Server 2003 R2, ";
      } else if (suite & VER_SUITE_STORAGE_SERVER) {
        text += "Windows Storage Server 2003";
      } else if (suite & VER_SUITE_WH_SERVER) {
        text += "Windows Home Server";
      } else if (workstation && architecture == PROCESSOR_ARCHITECTURE_AMD64) {
        text += "Windows XP Professional x64 Edition";
      } else {
        text += "Windows Server 2003, ";
      }
      if (!workstation) {
        if (architecture == PROCESSOR_ARCHITECTURE_IA64) {
          if (suite & VER_SUITE_DATACENTER) {
            text += "Datacenter Edition for Itanium-based Systems";
          } else if (suite & VER_SUITE_ENTERPRISE) {
            text += "Enterprise Edition for Itanium-based Systems";
          }
        } else if (architecture == PROCESSOR_ARCHITECTURE_AMD64) {
          if (suite & VER_SUITE_DATACENTER) {
            text += "Datacenter x64 Edition";
          } else if (suite & VER_SUITE_ENTERPRISE) {
            text += "Enterprise x64 Edition";
          } else {
            text += "Standard x64 Edition";
          }
        } else if (suite & VER_SUITE_COMPUTE_SERVER) {
          text += "Compute Cluster Edition";
        } else if (suite & VER_SUITE_DATACENTER) {
          text += "Datacenter Edition";
        } else if (suite & VER_SUITE_ENTERPRISE) {
          text += "Enterprise Edition";
        } else if (suite & VER_SUITE_BLADE) {
          text += "Web Edition";
        } else {
          text += "Standard Edition";
        }
      }
    } else if (version.dwMinorVersion == 1) {
      text += "Windows XP ";
      text += (suite & VER_SUITE_PERSONAL) ? "Home Edition" : "Professional";
    } else if (version.dwMinorVersion == 0) {
      text += "Windows 2000 ";
      if (workstation) {
        text += "Professional";
      } else if (suite & VER_SUITE_DATACENTER) {
        text += "Datacenter Server";
      } else if (suite & VER_SUITE_ENTERPRISE) {
        text += "Advanced Server";
      } else {
        text += "Server";
      }
    }
  }

  version.szCSDVersion[sizeof(version.szCSDVersion) - 1] = '\0';
  if (version.szCSDVersion[0]) text += std::string(" ") + version.szCSDVersion;
  text += FormatString(" (build %d)", int(version.dwBuildNumber));
  if (version.dwMajorVersion > 5) {
    if (architecture == PROCESSOR_ARCHITECTURE_AMD64) {
      text += ", 64-bit";
    } else if (architecture == PROCESSOR_ARCHITECTURE_INTEL) {
      text += ", 32-bit";
    }
  }
  if (text.size() > 255) text.resize(255);
  return text;
}

// ---- 3. adapter and caps ----

void LogAdapterIdentifier(CD3DApplication* app, const D3DADAPTER_IDENTIFIER9& identifier) {
  LogMessage("Adapter description: %s\n", identifier.Description);
  LogMessage("Free video memory: %uMB\n", unsigned((app ? app->GetVideoMemorySize() : 0) / (1u << 20)));
  LogMessage("Chipset VendorId: %u(%x)\n", unsigned(identifier.VendorId), unsigned(identifier.VendorId));
  LogMessage("Chipset DeviceId: %u(%x)\n", unsigned(identifier.DeviceId), unsigned(identifier.DeviceId));
  LogMessage("Chipset SubSysId: %u(%x)\n", unsigned(identifier.SubSysId), unsigned(identifier.SubSysId));
  LogMessage("Chipset Revision: %u(%x)\n", unsigned(identifier.Revision), unsigned(identifier.Revision));
  LogMessage("Driver description: %s\n", identifier.Driver);
  LogMessage("Driver WHQLLevel: %u\n", unsigned(identifier.WHQLLevel));
  const DWORD high = DWORD(identifier.DriverVersion.HighPart), low = identifier.DriverVersion.LowPart;
  LogMessage("Product ID: %u\n", unsigned(HIWORD(high)));
  LogMessage("Version: %u.%u\n", unsigned(LOWORD(high)), unsigned(HIWORD(low)));
  LogMessage("Build: %u\n", unsigned(LOWORD(low)));
}

void LogDeviceCaps(const D3DCAPS9& c) {
  auto u = [](const char* name, DWORD value) { LogMessage("%s = %u\n", name, unsigned(value)); };
  auto f = [](const char* name, float value) { LogMessage("%s = %f\n", name, double(value)); };
  auto i = [](const char* name, INT value) { LogMessage("%s = %i\n", name, int(value)); };
  auto version = [](const char* name, DWORD value) {
    LogMessage("%s = %u.%u\n", name, unsigned((value >> 8) & 0xFF), unsigned(value & 0xFF));
  };
  u("Caps", c.Caps);
  u("Caps2", c.Caps2);
  u("Caps3", c.Caps3);
  u("CursorCaps", c.CursorCaps);
  u("DevCaps", c.DevCaps);
  u("PrimitiveMiscCaps", c.PrimitiveMiscCaps);
  u("RasterCaps", c.RasterCaps);
  u("ZCmpCaps", c.ZCmpCaps);
  u("SrcBlendCaps", c.SrcBlendCaps);
  u("DestBlendCaps", c.DestBlendCaps);
  u("AlphaCmpCaps", c.AlphaCmpCaps);
  u("ShadeCaps", c.ShadeCaps);
  u("TextureCaps", c.TextureCaps);
  u("TextureFilterCaps", c.TextureFilterCaps);
  u("CubeTextureFilterCaps", c.CubeTextureFilterCaps);
  u("VolumeTextureFilterCaps", c.VolumeTextureFilterCaps);
  u("TextureAddressCaps", c.TextureAddressCaps);
  u("VolumeTextureAddressCaps", c.VolumeTextureAddressCaps);
  u("LineCaps", c.LineCaps);
  u("MaxTextureWidth", c.MaxTextureWidth);
  u("MaxTextureHeight", c.MaxTextureHeight);
  u("MaxVolumeExtent", c.MaxVolumeExtent);
  u("MaxTextureRepeat", c.MaxTextureRepeat);
  u("MaxTextureAspectRatio", c.MaxTextureAspectRatio);
  u("MaxAnisotropy", c.MaxAnisotropy);
  f("MaxVertexW", c.MaxVertexW);
  LogMessage("GuardBand Left,Top,Right,Botton = %f,%f,%f,%f\n", double(c.GuardBandLeft), double(c.GuardBandTop),
             double(c.GuardBandRight), double(c.GuardBandBottom));
  f("ExtentsAdjust", c.ExtentsAdjust);
  u("StencilCaps", c.StencilCaps);
  u("FVFCaps", c.FVFCaps);
  u("TextureOpCaps", c.TextureOpCaps);
  u("MaxTextureBlendStages", c.MaxTextureBlendStages);
  u("MaxSimultaneousTextures", c.MaxSimultaneousTextures);
  u("VertexProcessingCaps", c.VertexProcessingCaps);
  u("MaxActiveLights", c.MaxActiveLights);
  u("MaxUserClipPlanes", c.MaxUserClipPlanes);
  u("MaxVertexBlendMatrices", c.MaxVertexBlendMatrices);
  u("MaxVertexBlendMatrixIndex", c.MaxVertexBlendMatrixIndex);
  u("MaxPointSize", c.MaxPointSize > 0.0f && c.MaxPointSize < 4294967296.0f ? DWORD(c.MaxPointSize) : 0);
  u("MaxPrimitiveCount", c.MaxPrimitiveCount);
  u("MaxVertexIndex", c.MaxVertexIndex);
  u("MaxStreams", c.MaxStreams);
  u("MaxStreamStride", c.MaxStreamStride);
  version("VertexShaderVersion", c.VertexShaderVersion);
  u("MaxVertexShaderConst", c.MaxVertexShaderConst);
  version("PixelShaderVersion", c.PixelShaderVersion);
  f("PixelShader1xMaxValue", c.PixelShader1xMaxValue);
  u("DevCaps2", c.DevCaps2);
  u("MasterAdapterOrdinal", c.MasterAdapterOrdinal);
  u("AdapterOrdinalInGroup", c.AdapterOrdinalInGroup);
  u("NumberOfAdaptersInGroup", c.NumberOfAdaptersInGroup);
  u("DeclTypes", c.DeclTypes);
  u("NumSimultaneousRTs", c.NumSimultaneousRTs);
  u("StretchRectFilterCaps", c.StretchRectFilterCaps);
  u("VS20Caps.Caps", c.VS20Caps.Caps);
  i("VS20Caps.DynamicFlowControlDepth", c.VS20Caps.DynamicFlowControlDepth);
  i("VS20Caps.NumTemps", c.VS20Caps.NumTemps);
  i("VS20Caps.StaticFlowControlDepth", c.VS20Caps.StaticFlowControlDepth);
  u("PS20Caps.Caps", c.PS20Caps.Caps);
  i("PS20Caps.DynamicFlowControlDepth", c.PS20Caps.DynamicFlowControlDepth);
  i("PS20Caps.NumTemps", c.PS20Caps.NumTemps);
  i("PS20Caps.StaticFlowControlDepth", c.PS20Caps.StaticFlowControlDepth);
  i("PS20Caps.NumInstructionSlots", c.PS20Caps.NumInstructionSlots);
  u("VertexTextureFilterCaps", c.VertexTextureFilterCaps);
  u("MaxVShaderInstructionsExecuted", c.MaxVShaderInstructionsExecuted);
  u("MaxPShaderInstructionsExecuted", c.MaxPShaderInstructionsExecuted);
  u("MaxVertexShader30InstructionSlots", c.MaxVertexShader30InstructionSlots);
  u("MaxPixelShader30InstructionSlots", c.MaxPixelShader30InstructionSlots);
  LogMessage("\n");
}

// ---- 4. formats ----

namespace {

struct NamedFormat {
  D3DFORMAT format;
  const char* name;
};

#define LUMIVALE_FORMAT(name) {D3DFMT_##name, "D3DFMT_" #name}

const D3DFORMAT kTextureFormats[] = {
    D3DFMT_R8G8B8,   D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,   D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5,
    D3DFMT_A4R4G4B4, D3DFMT_R3G3B2,   D3DFMT_A8,       D3DFMT_A8R3G3B2, D3DFMT_X4R4G4B4, D3DFMT_A8P8,
    D3DFMT_P8,       D3DFMT_L8,       D3DFMT_A8L8,     D3DFMT_A4L4,     D3DFMT_V8U8,     D3DFMT_L6V5U5,
    D3DFMT_X8L8V8U8, D3DFMT_Q8W8V8U8, D3DFMT_V16U16,   D3DFMT_UYVY,     D3DFMT_YUY2,     D3DFMT_DXT1,
    D3DFMT_DXT2,     D3DFMT_DXT3,     D3DFMT_DXT4,     D3DFMT_DXT5,
};

// The depth list names two floating-point formats the general name table leaves out.
const NamedFormat kDepthFormats[] = {
    LUMIVALE_FORMAT(D16_LOCKABLE), LUMIVALE_FORMAT(D32),  LUMIVALE_FORMAT(D15S1),
    LUMIVALE_FORMAT(D24S8),        LUMIVALE_FORMAT(D16),  LUMIVALE_FORMAT(D24X8),
    LUMIVALE_FORMAT(D24X4S4),      LUMIVALE_FORMAT(D32F_LOCKABLE), LUMIVALE_FORMAT(D24FS8),
};
#undef LUMIVALE_FORMAT

}  // namespace

int LogSupportedTextureFormats(CD3DApplication* app, DWORD usage, D3DFORMAT displayFormat) {
  if (!app || !app->m_pD3D) return 0;
  int count = 0;
  for (D3DFORMAT format : kTextureFormats) {
    if (FAILED(app->m_pD3D->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, displayFormat, usage,
                                              D3DRTYPE_TEXTURE, format)))
      continue;
    LogMessage("%s\n", GetFormatName(format));
    ++count;
  }
  return count;
}

int LogSupportedDepthFormats(CD3DApplication* app, D3DFORMAT displayFormat) {
  if (!app || !app->m_pD3D) return 0;
  int count = 0;
  for (const NamedFormat& entry : kDepthFormats) {
    if (FAILED(app->m_pD3D->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, displayFormat, D3DUSAGE_DEPTHSTENCIL,
                                              D3DRTYPE_SURFACE, entry.format)))
      continue;
    LogMessage("%s\n", entry.name);
    ++count;
  }
  return count;
}

// ---- 5. StartAnalytics ----

void CD3DApplication::StartAnalytics() {
  std::string appName = GetProductName();
  for (char& c : appName) {
    if (c == ' ') c = '_';
  }
  bool created = false;
  const std::string clientId = GetClientGuid(&created);
  if (clientId.empty()) return;
  const int sessions = IncrementSessionCount();

  m_pAnalytics = std::make_shared<GoogleAnalytics4>(clientId, sessions, created);
  GoogleAnalytics4& analytics = *m_pAnalytics;
  analytics.SetAppName(appName);
  const std::string hash = GetBuildHash();
  const size_t lastUnderscore = hash.rfind('_');
  analytics.SetAppVersion(GetVersionString() + "." +
                          (lastUnderscore == std::string::npos ? hash : hash.substr(lastUnderscore + 1)));
  analytics.SetScreenResolution(FormatString("%ux%u", m_d3dsdBackBuffer.Width, m_d3dsdBackBuffer.Height));
  const std::string language = GetLanguage();
  analytics.SetUserLanguage(language);

  analytics.SetUserProperty("language", language);
  if (HMODULE ntdll = LoadLibraryA("ntdll.dll")) {
    if (auto getVersion = reinterpret_cast<RtlGetVersionProc>(
            reinterpret_cast<AnyProc>(GetProcAddress(ntdll, "RtlGetVersion")))) {
      RTL_OSVERSIONINFOW version = {};
      version.dwOSVersionInfoSize = sizeof(version);
      if (getVersion(&version) == STATUS_SUCCESS) {
        analytics.SetUserProperty("os_version", FormatString("%i.%i.%i", int(version.dwMajorVersion),
                                                             int(version.dwMinorVersion), int(version.dwBuildNumber)));
      }
    }
    FreeLibrary(ntdll);
  }
  analytics.SetUserProperty("is_wallpaper", m_bWallpaperMode ? "True" : "False");
  analytics.SetUserProperty("screen_count", FormatString("%u", unsigned(m_dwNumMonitors)));
  for (DWORD i = 0; i < m_dwNumMonitors; ++i) {
    const RECT& rect = m_Monitors[i].rcMonitor;
    const std::string name = i == 0 ? std::string("screen_size") : FormatString("screen_size%i", int(i + 1));
    analytics.SetUserProperty(name, FormatString("%ix%i", int(rect.right - rect.left), int(rect.bottom - rect.top)));
  }

  const GEOID nation = GetUserGeoID(GEOCLASS_NATION);
  const int countrySize = GetGeoInfoA(nation, GEO_ISO2, nullptr, 0, 0);
  if (countrySize > 0) {
    std::vector<char> country(size_t(countrySize) + 1, '\0');
    if (GetGeoInfoA(nation, GEO_ISO2, country.data(), countrySize, 0) > 0) {
      analytics.SetUserProperty("country", country.data());
    }
  }
  const LANGID uiLanguage = GetUserDefaultUILanguage();
  if (uiLanguage != LOCALE_CUSTOM_UI_DEFAULT) {
    const int languageSize = GetLocaleInfoA(uiLanguage, LOCALE_SISO639LANGNAME, nullptr, 0);
    if (languageSize > 0) {
      std::vector<char> osLanguage(size_t(languageSize) + 1, '\0');
      if (GetLocaleInfoA(uiLanguage, LOCALE_SISO639LANGNAME, osLanguage.data(), languageSize) > 0) {
        analytics.SetUserProperty("os_language", osLanguage.data());
      }
    }
  }

  m_strAnalyticsScreen = FormatString("%s/%s", appName.c_str(), m_bWallpaperMode ? "Wallpaper" : "Screensaver");
  const double seconds = m_pAppTimer ? m_pAppTimer->GetTime() : 0.0;
  analytics.SendTiming(DWORD(seconds * 1000.0));
  analytics.SendScreenView(m_strAnalyticsScreen);
  m_fLastAnalyticsTime = float(seconds);
}
