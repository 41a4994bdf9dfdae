// Player settings and hardware defaults, the system report, usage reporting and the video memory
// queries, in-process on the null Direct3D device, the headless window back end and the platform's
// answers for the machine.
#include "player/scene/Lumivale.h"

#include "engine/core/Analytics.h"
#include "engine/core/Log.h"
#include "engine/core/SystemHelpers.h"
#include "engine/core/Translation.h"
#include "engine/core/VideoMemory.h"
#include "engine/render/DeviceStateManager.h"
#include "engine/render/TexMap.h"

#include <lumivale/d3d9_test.h>
#include <lumivale/registry_testhooks.h>
#include <lumivale/user_testhooks.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

#include <lumivale/paths.h>
#include <unistd.h>

#include "platform/win32/system/answers.h"

WORD GetTranslationResourceId() { return 111; }

namespace {

const char kSettingsKey[] = "Software\\Quenvardis\\Lumivale 3D Screensaver";

DWORD PixelShader(DWORD major, DWORD minor) { return 0xFFFF0000u | (major << 8) | minor; }

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class SettingsTest : public ::testing::Test {
protected:
  void SetUp() override {
    setenv("LUMIVALE_WINDOW_BACKEND", "headless", 1);
    platform::d3d9test::ResetTestControl();
    platform::ClearAnswers();
    logStart = GetProgramLog()->GetText().size();
  }
  void TearDown() override {
    platform::ClearAnswers();
    platform::SetTestMonitors(nullptr);
    platform::SetRegistryHklmReadOnly(false);
    platform::d3d9test::ResetTestControl();
  }
  std::string Log() const { return GetProgramLog()->GetText().substr(logStart); }
  size_t logStart = 0;
};

int IntSetting(Lumivale& app, const char* name) { return app.m_Settings.Get(name).GetInt(); }

// ---- single instance ----

TEST_F(SettingsTest, WithoutARuntimeFolderTheStartIsLoggedAndRefused) {
  // A file where the runtime folder should be: no named object can be made, for root too.
  const std::string run = platform::UserRuntimeFolder();
  const std::string moved = run + ".kept";
  ASSERT_EQ(rename(run.c_str(), moved.c_str()), 0);
  FILE* blocker = std::fopen(run.c_str(), "w");
  ASSERT_NE(blocker, nullptr);
  std::fclose(blocker);
  HRESULT created = S_OK;
  {
    Lumivale app("");
    created = app.Create(nullptr);
    app.ReleaseEnvironment();
  }
  unlink(run.c_str());
  ASSERT_EQ(rename(moved.c_str(), run.c_str()), 0);
  EXPECT_TRUE(FAILED(created));
  EXPECT_TRUE(Has(Log(), "ERROR: CreateMutexA(\"Quenvardis Screensaver mutex\") failed: ")) << Log();
}

// ---- settings ----

TEST_F(SettingsTest, EmptyRegistryGivesTheDefaultTableAndStoredValuesReplaceIt) {
  Lumivale app("");
  app.ReadSettings();
  const struct {
    const char* name;
    int value;
  } defaults[] = {{"EnableMultiMonitorMode", 1}, {"ShowBlackScreens", 1},       {"ShowFPS", 0},
                  {"GammaControl", 50},          {"DisableOnMouseActivate", 1}, {"SoundsVolumePercentage", 100},
                  {"MusicVolumePercentage", 70}, {"DisableSound", 0},           {"DisableMusic", 0},
                  {"MonitorAspectRatio", 4},     {"WidescreenMode", 0},         {"HighQualityTextures", 1},
                  {"ShowPeople", 1}};
  for (const auto& d : defaults) {
    EXPECT_TRUE(app.m_Settings.Has(d.name, NodeValue::kInt)) << d.name;
    EXPECT_EQ(IntSetting(app, d.name), d.value) << d.name;
  }
  EXPECT_TRUE(Has(Log(), "Reading m_Settings\n"));
  EXPECT_TRUE(Has(Log(), "Autodetected graphics quality: 0\n"));
  EXPECT_TRUE(Has(Log(), "Warning: Can't load m_Settings!\n"));

  ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, kSettingsKey, "ShowBlackScreens", "2: 0", true), S_OK);
  ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, kSettingsKey, "MusicVolumePercentage", "2: 35", true), S_OK);
  logStart = GetProgramLog()->GetText().size();
  app.ReadSettings();
  EXPECT_EQ(IntSetting(app, "ShowBlackScreens"), 0);
  EXPECT_EQ(IntSetting(app, "MusicVolumePercentage"), 35);
  EXPECT_EQ(IntSetting(app, "GammaControl"), 50);
  EXPECT_FALSE(Has(Log(), "Warning"));
}

TEST_F(SettingsTest, AStoredValueThatIsNoIntIsLoggedAndTheDefaultKept) {
  for (const char* stored : {"3: 50", "2: abc", "2: 99999999999", "2:", "1: 0.5"}) {
    ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, kSettingsKey, "GammaControl", stored, true), S_OK);
    logStart = GetProgramLog()->GetText().size();
    Lumivale app("");
    app.ReadSettings();
    EXPECT_EQ(app.m_Settings.Get("GammaControl").GetKind(), NodeValue::kInt) << stored;
    EXPECT_EQ(IntSetting(app, "GammaControl"), 50) << stored;
    EXPECT_TRUE(Has(Log(), std::string("Settings: \"GammaControl\" holds \"") + stored + "\", not an integer: 50 used\n"))
        << Log();
  }
  RegRemoveValue(HKEY_LOCAL_MACHINE, kSettingsKey, "GammaControl", true);
}

TEST_F(SettingsTest, HardwareDefaultsFollowVendorShaderModelAndVideoMemory) {
  const struct {
    DWORD vendor;
    DWORD ps;
    DWORD mib;
    int quality;
    int desktopRes;  // -1: not written
    int width;
    int format;
  } cases[] = {
      {0x10DE, PixelShader(1, 4), 512, 4, 1, 1024, 22},  // NVIDIA with ps_1_4
      {0x8086, PixelShader(2, 0), 512, 0, -1, 800, 22},  // another vendor needs ps_3_0
      {0x8086, PixelShader(3, 0), 256, 0, 1, 1024, 22},  // exactly 256 MiB: not high quality
      {0x1002, PixelShader(1, 3), 512, 0, -1, 800, 22},  // ATI with ps_1_3: not capable
      {0x1002, PixelShader(2, 0), 257, 4, 1, 1024, 22},
      {0x1002, PixelShader(2, 0), 129, 0, 1, 1024, 22},
      {0x1002, PixelShader(2, 0), 128, 0, 0, 1024, 22},
      {0x10DE, PixelShader(3, 0), 15, 0, 0, 1024, 23},   // below 16 MiB: a 16-bit mode
  };
  for (const auto& c : cases) {
    Lumivale app("");
    app.m_Adapters[0].d3dAdapterIdentifier.VendorId = c.vendor;
    app.m_d3dCaps.PixelShaderVersion = c.ps;
    app.m_nAdapterRamFromWmi = int(c.mib << 20);
    app.SetDefaultSettings();
    const std::string label = std::to_string(c.vendor) + "/" + std::to_string(c.ps & 0xFFFF) + "/" + std::to_string(c.mib);
    EXPECT_EQ(IntSetting(app, "GraphicsQuality"), c.quality) << label;
    if (c.desktopRes < 0) {
      EXPECT_FALSE(app.m_Settings.Has("UseDesktopRes", NodeValue::kInt)) << label;
    } else {
      EXPECT_EQ(IntSetting(app, "UseDesktopRes"), c.desktopRes) << label;
    }
    EXPECT_EQ(IntSetting(app, "ModeWidth"), c.width) << label;
    EXPECT_EQ(IntSetting(app, "ModeHeight"), c.width == 1024 ? 768 : 600) << label;
    EXPECT_EQ(IntSetting(app, "ModeFormat"), c.format) << label;
  }
}

class DisplayModeTest : public SettingsTest {
protected:
  void SetUp() override {
    SettingsTest::SetUp();
    std::string error;
    ASSERT_TRUE(platform::d3d9test::SetTestMachineJson(R"({"adapters": [
      {"desktop": {"width": 1280, "height": 1024, "refresh": 60, "format": "X8R8G8B8"},
       "modes": [{"width": 800, "height": 600, "format": "X8R8G8B8"}, {"width": 1024, "height": 768, "format": "R5G6B5"},
                 {"width": 1280, "height": 1024, "format": "X8R8G8B8"}]},
      {"desktop": {"width": 1024, "height": 768, "refresh": 60, "format": "X8R8G8B8"},
       "modes": [{"width": 800, "height": 600, "format": "X8R8G8B8"}, {"width": 1024, "height": 768, "format": "X8R8G8B8"}],
       "monitor": {"rect": [1280, 0, 2304, 768], "primary": false}}]})",
                                                       &error))
        << error;
  }
  void Enumerate(Lumivale& app) {
    app.m_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(app.m_pD3D, nullptr);
    ASSERT_EQ(app.EnumerateAdapters(), S_OK);
    ASSERT_EQ(app.m_dwNumAdapters, 2u);
  }
  static UINT Chosen(const Lumivale& app, UINT adapter) {
    const DeviceRecord& device = app.m_Adapters[adapter].devices[0];
    return device.dwCurrentMode;
  }
};

TEST_F(DisplayModeTest, AnExplicitPerAdapterZeroOverridesTheGeneralValue) {
  Lumivale app("");
  Enumerate(app);
  app.m_Settings.Get("UseDesktopRes") = NodeValue(1);
  app.m_Settings.Get("UseDesktopRes1") = NodeValue(0);
  app.m_Settings.Get("ModeWidth1") = NodeValue(800);
  app.m_Settings.Get("ModeHeight") = NodeValue(600);  // adapter 1 has no "ModeHeight1": the general name
  app.m_Settings.Get("ModeFormat") = NodeValue(22);
  app.SelectDisplayMode(1);
  EXPECT_EQ(Chosen(app, 1), app.FindModeIndex(1, 800, 600, D3DFMT_X8R8G8B8));
  EXPECT_TRUE(Has(Log(), "Setting video mode: 800x600xD3DFMT_X8R8G8B8\n"));
  EXPECT_TRUE(Has(Log(), "Supported texture formats for D3DFMT_X8R8G8B8:\n"));
  EXPECT_TRUE(Has(Log(), "Supported depth/stencil buffer formats for D3DFMT_X8R8G8B8:\n"));

  app.SelectDisplayMode(0);  // no per-adapter entry: the desktop mode
  EXPECT_EQ(Chosen(app, 0), app.FindModeIndex(0, 1280, 1024, D3DFMT_X8R8G8B8));
  EXPECT_TRUE(Has(Log(), "Setting desktop resolution: 1280x1024xD3DFMT_X8R8G8B8\n"));
  app.m_pD3D->Release();
}

TEST_F(DisplayModeTest, WallpaperUsesTheDesktopModeAndAnUnknownModeTakesTheFirst) {
  Lumivale wallpaper("/w");
  Enumerate(wallpaper);
  wallpaper.m_Settings.Get("UseDesktopRes") = NodeValue(0);
  wallpaper.m_Settings.Get("ModeWidth") = NodeValue(800);
  wallpaper.m_Settings.Get("ModeHeight") = NodeValue(600);
  wallpaper.m_Settings.Get("ModeFormat") = NodeValue(22);
  wallpaper.SelectDisplayMode(0);
  EXPECT_EQ(Chosen(wallpaper, 0), wallpaper.FindModeIndex(0, 1280, 1024, D3DFMT_X8R8G8B8));
  wallpaper.m_pD3D->Release();

  Lumivale app("");
  Enumerate(app);
  app.m_Settings.Get("ModeWidth") = NodeValue(1600);
  app.m_Settings.Get("ModeHeight") = NodeValue(1200);
  app.m_Settings.Get("ModeFormat") = NodeValue(22);
  app.SelectDisplayMode(0);
  EXPECT_EQ(Chosen(app, 0), 0u);
  EXPECT_TRUE(Has(Log(), "Setting video mode: 1600x1200xD3DFMT_X8R8G8B8\n"));
  app.m_Settings.Get("ModeFormat") = NodeValue(12345);
  app.SelectDisplayMode(0);
  EXPECT_TRUE(Has(Log(), "Setting video mode: 1600x1200xUNKNOWN FORMAT\n"));
  app.m_pD3D->Release();
}

TEST_F(SettingsTest, AspectRatioChoices) {
  Lumivale app("");
  app.m_Adapters[0].d3ddmDesktop = {768, 1024, 60, D3DFMT_X8R8G8B8};  // a portrait desktop
  const struct {
    int choice;
    float ratio;
  } cases[] = {{0, 1.25f}, {1, 4.0f / 3.0f}, {2, 16.0f / 9.0f}, {3, 1.6f}, {4, 0.75f}, {5, 7.0f / 3.0f}, {7, 4.0f / 3.0f}};
  for (const auto& c : cases) {
    app.m_Settings.Get("MonitorAspectRatio") = NodeValue(c.choice);
    EXPECT_NEAR(app.GetMonitorAspectRatio(), c.ratio, 1e-6) << c.choice;
  }
  app.m_Adapters[0].d3ddmDesktop = {};  // no adapter known yet: the stored ratio
  app.m_Settings.Get("MonitorAspectRatio") = NodeValue(4);
  EXPECT_NEAR(app.GetMonitorAspectRatio(), 4.0f / 3.0f, 1e-6);
}

TEST_F(SettingsTest, LanguageTakesOnlyTheExactStringEntryOfAKnownTag) {
  Lumivale app("");
  const struct {
    const char* stored;  // null: no value
    const char* language;
  } cases[] = {{nullptr, "en"}, {"3: de", "de"}, {"3: fr", "fr"}, {"3: ru", "ru"}, {"3: DE", "en"},
               {"3:de", "en"},  {"de", "en"},    {"3: de ", "en"}, {"3: it", "en"}, {"2: 1", "en"}};
  for (const auto& c : cases) {
    if (c.stored) {
      ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, kSettingsKey, "Language", c.stored, true), S_OK);
    } else {
      RegRemoveValue(HKEY_LOCAL_MACHINE, kSettingsKey, "Language", true);
    }
    EXPECT_EQ(app.GetLanguage(), c.language) << (c.stored ? c.stored : "(none)");
  }
}

TEST_F(SettingsTest, TranslatedStartupMessagesKeepTheLanguageOfTheFirstCall) {
  ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, kSettingsKey, "Language", "3: de", true), S_OK);
  std::string text;
  platform::SetMessageBoxHook([&](HWND, const char* shown, const char*, UINT) {
    text = shown;
    return IDOK;
  });
  Lumivale app("");
  app.ShowErrorMessage(D3DAPPERR_NOHARDWAREDEVICE);
  // German in its ANSI code page (1252): "ä" is one byte.
  EXPECT_EQ(text,
            "Es wurden keine hardwarebeschleunigten Direct3D-Ger\xE4te gefunden.\n"
            "Hilfe zu diesem Problem: https://www.example.com/lumivale/help\n\n"
            "Der Bildschirmschoner wird jetzt beendet.");
  ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, kSettingsKey, "Language", "3: fr", true), S_OK);
  app.ShowErrorMessage(E_OUTOFMEMORY);
  EXPECT_EQ(text, "Nicht gen\xFCgend Arbeitsspeicher.\n\nDer Bildschirmschoner wird jetzt beendet.");
  app.ShowErrorMessage(E_FAIL);  // untranslated texts stay English
  EXPECT_EQ(text,
            "Generic application error. Enable\ndebug output for detailed information.\n\n"
            "Der Bildschirmschoner wird jetzt beendet.");
  platform::SetMessageBoxHook(nullptr);
}

TEST_F(SettingsTest, EveryTranslatedStartupMessageExistsInAllFourLanguages) {
  platform::SetMessageBoxHook([](HWND, const char*, const char*, UINT) { return IDOK; });
  Lumivale app("");
  app.TranslateText("");  // the first call chooses the language; the loop below switches it
  for (const char* language : {"ru", "en", "de", "fr"}) {
    ASSERT_TRUE(GetTranslationTable()->SetLanguage(language));
    for (HRESULT code : {E_OUTOFMEMORY, D3DAPPERR_NOCOMPATIBLEDEVICES, D3DAPPERR_NOHARDWAREDEVICE,
                         D3DAPPERR_WALLPAPERFAILED, D3DERR_OUTOFVIDEOMEMORY}) {
      logStart = GetProgramLog()->GetText().size();
      app.ShowErrorMessage(code);
      EXPECT_FALSE(Has(Log(), "Can't translate string")) << language << " " << GetErrorName(code) << ": " << Log();
    }
  }
  platform::SetMessageBoxHook(nullptr);
}

TEST_F(SettingsTest, BuildHashComesFromTheResource) {
  Lumivale app("");
  EXPECT_EQ(app.GetBuildHash(), "feature_x_c0ffee1");
  EXPECT_EQ(app.m_strBuildHash, "feature_x_c0ffee1");
}

// ---- texture quality ----

TEST_F(SettingsTest, TextureQualityFollowsCapsSettingsAndKnownChips) {
  Lumivale app("");
  app.m_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS parameters = {};
  parameters.Windowed = TRUE;
  parameters.BackBufferWidth = 64;
  parameters.BackBufferHeight = 64;
  parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
  ASSERT_EQ(app.m_pD3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters,
                                     &app.m_pd3dDevice),
            D3D_OK);
  CDeviceStateManager::Instance()->SetDevice(app.m_pd3dDevice);
  app.m_pd3dDevice->GetDeviceCaps(&app.m_d3dCaps);
  ASSERT_TRUE(app.m_d3dCaps.TextureFilterCaps & D3DPTFILTERCAPS_MIPFLINEAR);
  ASSERT_TRUE(app.m_d3dCaps.TextureFilterCaps & D3DPTFILTERCAPS_MAGFANISOTROPIC);

  auto sampler = [&](DWORD stage, D3DSAMPLERSTATETYPE type) {
    DWORD value = 0;
    app.m_pd3dDevice->GetSamplerState(stage, type, &value);
    return value;
  };
  app.ApplyTextureQuality();
  EXPECT_EQ(sampler(7, D3DSAMP_MAGFILTER), DWORD(D3DTEXF_ANISOTROPIC));
  EXPECT_EQ(sampler(0, D3DSAMP_MIPFILTER), DWORD(D3DTEXF_LINEAR));
  DWORD state = 0;
  app.m_pd3dDevice->GetRenderState(D3DRS_ALPHAFUNC, &state);
  EXPECT_EQ(state, DWORD(D3DCMP_GREATER));
  EXPECT_EQ(GetTextureMipLevels(), 10);
  EXPECT_EQ(GetLightTextureMipLevels(), 10);
  EXPECT_EQ(GetDiffuseAlphaTextureMipLevels(), 10);
  EXPECT_EQ(GetAlphaTextureMipLevels(), 10);

  app.m_Adapters[0].d3dAdapterIdentifier.DeviceId = 0x28;  // linear mip filtering misbehaves there
  app.m_Settings.Get("DisableAnisotropicFiltering") = NodeValue(1);
  app.ApplyTextureQuality();
  for (DWORD stage = 0; stage < 8; ++stage) {
    EXPECT_EQ(sampler(stage, D3DSAMP_MIPFILTER), DWORD(D3DTEXF_POINT)) << stage;
    EXPECT_EQ(sampler(stage, D3DSAMP_MAGFILTER), DWORD(D3DTEXF_LINEAR)) << stage;
  }
  CDeviceStateManager::Instance()->SetDevice(nullptr);
  app.m_pd3dDevice->Release();
  app.m_pd3dDevice = nullptr;
  app.m_pD3D->Release();
  app.m_pD3D = nullptr;
}

// ---- system report ----

TEST_F(SettingsTest, WindowsVersionTextTable) {
  const struct {
    const char* version;
    const char* productType;
    const char* edition;
    const char* suite;
    const char* servicePack;
    const char* expected;
  } cases[] = {
      {"10.0.19045", "1", "48", "0x100", "", "Microsoft Windows 10 Pro (build 19045), 64-bit"},
      {"10.0.22000", "1", "101", "0x100", "", "Microsoft Windows 11 Home (build 22000), 64-bit"},
      {"10.0.21999", "1", "130", "0x100", "", "Microsoft Windows 10 nterprise 2015 LTSB N Evaluation (build 21999), 64-bit"},
      {"10.0.17763", "3", "72", "0x110", "", "Microsoft Windows Server 2016 Enterprise Evaluation  (build 17763), 64-bit"},
      {"10.0.19045", "1", "9999", "0x100", "", "Microsoft Windows 10  (build 19045), 64-bit"},
      {"6.1.7601", "1", "1", "0x100", "Service Pack 1", "Microsoft Windows 7 Ultimate Edition Service Pack 1 (build 7601), 64-bit"},
      {"6.2.9200", "3", "8", "0x80", "", "Microsoft Windows Server 2008 R2 Datacenter Edition (build 9200), 64-bit"},
      {"5.1.2600", "1", "0", "0x200", "Service Pack 3", "Microsoft Windows XP Home Edition Service Pack 3 (build 2600)"},
      {"5.2.3790", "3", "0", "0x2", "", "Microsoft Windows Server 2003, Enterprise x64 Edition (build 3790)"},
      {"5.0.2195", "3", "0", "0x80", "", "Microsoft Windows 2000 Datacenter Server (build 2195)"},
      {"4.0.1381", "1", "0", "0", "", "Unsupported Windows version"},
      {"fail", "1", "0", "0", "", ""},
  };
  for (const auto& c : cases) {
    platform::SetAnswer("os.version", c.version);
    platform::SetAnswer("os.product_type", c.productType);
    platform::SetAnswer("os.edition", c.edition);
    platform::SetAnswer("os.suite_mask", c.suite);
    platform::SetAnswer("os.service_pack", c.servicePack);
    EXPECT_EQ(GetWindowsVersionText(), c.expected) << c.version << " edition " << c.edition;
  }
  platform::ClearAnswers();
  platform::SetAnswer("os.platform_id", "1");
  EXPECT_EQ(GetWindowsVersionText(), "Unsupported Windows version");
}

TEST_F(SettingsTest, SystemReportLinesAndClockRateFallback) {
  platform::SetAnswer("cpu.mhz", "fail");
  platform::SetAnswer("security.admin", "0");
  LogSystemReport();
  const std::string log = Log();
  EXPECT_TRUE(Has(log, "CPU: ")) << log;
  EXPECT_TRUE(Has(log, "CallNtPowerInformation call failed (error: c00000bb).\n")) << log;
  EXPECT_TRUE(Has(log, "CPU ~ ")) << log;
  EXPECT_TRUE(Has(log, "Microsoft Windows 10 Pro (build 19045), 64-bit\n"));
  EXPECT_TRUE(Has(log, "User has administrative rights: no\n"));

  platform::SetAnswer("cpu.mhz", "1800/3600");
  logStart = GetProgramLog()->GetText().size();
  LogSystemReport();
  EXPECT_TRUE(Has(Log(), " core 0 frequency: current 1800 Mhz, maximum 3600 Mhz\n")) << Log();
  EXPECT_FALSE(Has(Log(), "CallNtPowerInformation"));
}

// ---- usage reporting ----

class AnalyticsApp : public CD3DApplication {
public:
  AnalyticsApp() : CD3DApplication("") {}
  std::string GetProductName() override { return "Two Words"; }
  std::string GetVersionString() override { return "1.2"; }
  std::string GetBuildHash() override { return buildHash; }
  std::string buildHash = "nohash";
};

TEST_F(SettingsTest, StartAnalyticsDescribesTheApplicationAndItsScreens) {
  ASSERT_TRUE(platform::SetTestMonitors("1024x768;800x600;1280x1024"));
  AnalyticsApp app;
  app.EnumerateMonitors();
  ASSERT_EQ(app.m_dwNumMonitors, 3u);
  app.m_d3dsdBackBuffer.Width = 800;
  app.m_d3dsdBackBuffer.Height = 600;
  app.StartAnalytics();
  ASSERT_NE(app.m_pAnalytics, nullptr);
  GoogleAnalytics4& analytics = *app.m_pAnalytics;
  EXPECT_EQ(analytics.m_strAppName, "Two_Words");
  EXPECT_EQ(analytics.m_strAppVersion, "1.2.nohash");
  EXPECT_EQ(analytics.m_nSessionCount, 1);
  auto& properties = analytics.m_UserProperties;
  EXPECT_EQ(properties["screen_count"], "3");
  EXPECT_EQ(properties["screen_size"], "1024x768");
  EXPECT_EQ(properties["screen_size2"], "800x600");
  EXPECT_EQ(properties["screen_size3"], "1280x1024");
  EXPECT_EQ(properties["is_wallpaper"], "False");
  EXPECT_EQ(properties["os_version"], "10.0.19045");
  EXPECT_EQ(app.m_strAnalyticsScreen, "Two_Words/Screensaver");

  std::string count;
  ASSERT_EQ(RegReadString(HKEY_LOCAL_MACHINE, "Software\\Quenvardis", "SessionCount", count, true), S_OK);
  EXPECT_EQ(count, "1");
  app.buildHash = "main_b1a2c3d";
  app.StartAnalytics();
  EXPECT_EQ(app.m_pAnalytics->m_strAppVersion, "1.2.b1a2c3d");
  EXPECT_EQ(app.m_pAnalytics->m_nSessionCount, 2);
}

TEST_F(SettingsTest, WithoutTheRightToWriteHklmNoClientIsMade) {
  RegRemoveValue(HKEY_LOCAL_MACHINE, "Software\\Quenvardis", "ClientGuid", true);
  RegRemoveValue(HKEY_LOCAL_MACHINE, "Software\\Quenvardis", "SessionCount", true);
  platform::SetRegistryHklmReadOnly(true);
  AnalyticsApp app;
  app.StartAnalytics();
  EXPECT_EQ(app.m_pAnalytics, nullptr);
  std::string count;
  EXPECT_NE(RegReadString(HKEY_LOCAL_MACHINE, "Software\\Quenvardis", "SessionCount", count, true), S_OK);
}

// ---- video memory ----

class VideoMemoryTest : public SettingsTest {
protected:
  void SetUp() override {
    SettingsTest::SetUp();
    DISPLAY_DEVICEA display = {};
    display.cb = sizeof(display);
    ASSERT_TRUE(EnumDisplayDevicesA(nullptr, 0, &display, 0));
    deviceId = display.DeviceID;
    RECT primary = {0, 0, 16, 16};
    monitor = MonitorFromRect(&primary, MONITOR_DEFAULTTONULL);
    ASSERT_NE(monitor, nullptr);
  }
  std::string deviceId;
  HMONITOR monitor = nullptr;
};

TEST_F(VideoMemoryTest, WmiFigureWinsUnlessItIsNoAnswer) {
  const struct {
    std::string controllers;
    HRESULT result;
    int ram;
    DWORD size;  // what GetVideoMemorySize gives afterwards
  } cases[] = {
      {deviceId + "\\4&1|2147483648", S_OK, INT_MIN, 0x80000000u},     // 2 GiB reads negative
      {deviceId + "\\4&1|4294967295", S_OK, -1, 512u << 20},          // all ones: DirectDraw's figure
      {deviceId + "\\4&1|268435456;" + deviceId + "\\4&2|536870912", S_OK, 256 << 20, 256u << 20},  // the first match
      {"PCI\\VEN_OTHER|268435456", E_FAIL, 0, 512u << 20},             // nothing matches
  };
  for (const auto& c : cases) {
    platform::SetAnswer("wmi.video_controllers", c.controllers.c_str());
    int ram = 12345;
    EXPECT_EQ(GetVideoMemoryFromWmi(monitor, &ram), c.result) << c.controllers;
    EXPECT_EQ(ram, c.ram) << c.controllers;
    AnalyticsApp app;
    app.m_nAdapterRamFromWmi = ram;
    EXPECT_EQ(app.GetVideoMemorySize(), c.size) << c.controllers;
  }
}

TEST_F(VideoMemoryTest, FailuresReportNoMatchAndDirectDrawFallsBackToZero) {
  int ram = 12345;
  EXPECT_EQ(GetVideoMemoryFromWmi(nullptr, &ram), E_FAIL);  // no display device for no monitor
  EXPECT_EQ(ram, 0);
  WCHAR id[kDisplayDeviceIdChars] = {u'x', 0};
  EXPECT_EQ(FindDisplayDeviceId(nullptr, id), E_FAIL);
  EXPECT_EQ(id[0], u'x');  // untouched
  ASSERT_EQ(FindDisplayDeviceId(monitor, id), S_OK);
  EXPECT_EQ(std::u16string(id), std::u16string(deviceId.begin(), deviceId.end()));

  for (const char* step : {"locator", "connect", "enum", "next"}) {
    platform::SetAnswer("wmi.fail", step);
    ram = 12345;
    EXPECT_EQ(GetVideoMemoryFromWmi(monitor, &ram), E_FAIL) << step;
    EXPECT_EQ(ram, 0) << step;
  }
  AnalyticsApp app;
  app.m_nAdapterRamFromWmi = 0;
  platform::SetAnswer("video.memory_mib", "5000");  // beyond 32 bits: DirectDraw's figure is capped
  EXPECT_EQ(app.GetVideoMemorySize(), 0xFFFFFFFFu);
  platform::SetAnswer("ddraw.fail", "1");
  EXPECT_EQ(app.GetVideoMemorySize(), 0u);
}

TEST_F(SettingsTest, DeviceCursorFromTheMonochromeArrow) {
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS parameters = {};
  parameters.Windowed = TRUE;
  parameters.BackBufferWidth = 64;
  parameters.BackBufferHeight = 64;
  parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
  IDirect3DDevice9* device = nullptr;
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters, &device),
            D3D_OK);
  const unsigned surfacesBefore = platform::d3d9test::LiveObjects(platform::d3d9test::ObjectType::Surface);
  EXPECT_EQ(SetDeviceCursor(device, LoadCursorA(nullptr, IDC_ARROW)), S_OK);
  EXPECT_EQ(platform::d3d9test::LiveObjects(platform::d3d9test::ObjectType::Surface), surfacesBefore);
  EXPECT_EQ(SetDeviceCursor(device, nullptr), E_FAIL);
  device->Release();
  d3d->Release();
}

}  // namespace
