// Screenshots: the numbered names in the picture folder, the refusals, and the captured image, on the
// null Direct3D device.
#include "player/D3DApplication.h"

#include <d3dx9.h>
#include <lumivale/d3d9_test.h>
#include <lumivale/paths.h>
#include <shlobj.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

#include <unistd.h>

#include "support/test_env.h"

WORD GetTranslationResourceId() { return 111; }

namespace {

std::string PictureFolder() {
  char folder[MAX_PATH] = {};
  EXPECT_TRUE(SHGetSpecialFolderPathA(nullptr, folder, CSIDL_MYPICTURES, FALSE));
  return folder;
}

std::string NumberedName(const std::string& prefix, int number) {
  char tail[32];
  std::snprintf(tail, sizeof tail, " Screenshot %02i.jpg", number);
  return PictureFolder() + "\\" + prefix + tail;
}

void Touch(const std::string& windowsPath, const char* content = "user file") {
  std::ofstream(platform::MapPath(windowsPath.c_str()), std::ios::binary) << content;
}

std::string Contents(const std::string& windowsPath) {
  std::ifstream in(platform::MapPath(windowsPath.c_str()), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& windowsPath) { return access(platform::MapPath(windowsPath.c_str()).c_str(), F_OK) == 0; }

class ScreenshotTest : public ::testing::Test {
protected:
  void SetUp() override {
    platform::d3d9test::ResetTestControl();
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    D3DPRESENT_PARAMETERS parameters = {};
    parameters.Windowed = TRUE;
    parameters.BackBufferWidth = 320;
    parameters.BackBufferHeight = 240;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters, &device),
              D3D_OK);
    surfacesBefore = platform::d3d9test::LiveObjects(platform::d3d9test::ObjectType::Surface);
  }
  void TearDown() override {
    if (device) device->Release();
    if (d3d) d3d->Release();
    platform::d3d9test::ResetTestControl();
  }
  std::string RuntimeError(const std::string& prefix, const std::string& fileName) {
    try {
      Screenshot(0, false, device, prefix, fileName);
    } catch (const std::runtime_error& error) {
      return error.what();
    }
    return "(no error)";
  }
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* device = nullptr;
  unsigned surfacesBefore = 0;
};

TEST_F(ScreenshotTest, NumberingFillsTheFirstGap) {
  const struct {
    std::vector<int> present;
    int expected;
  } cases[] = {{{}, 1}, {{1, 2}, 3}, {{1, 3}, 2}, {{2}, 1}, {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 13}};
  int round = 0;
  for (const auto& c : cases) {
    const std::string prefix = "Round" + std::to_string(++round);
    for (int n : c.present) Touch(NumberedName(prefix, n));
    std::string name;
    GetScreenshotFileName(name, prefix);
    EXPECT_EQ(name, NumberedName(prefix, c.expected)) << prefix;
  }
  // The number is the only formatted part: a "%" in the prefix stays as it is.
  std::string name;
  GetScreenshotFileName(name, "100% %s Lumivale");
  EXPECT_EQ(name, PictureFolder() + "\\100% %s Lumivale Screenshot 01.jpg");
}

TEST_F(ScreenshotTest, CaptureHasTheDisplayModeSizeWhateverTheBackBuffer) {
  device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(200, 40, 40), 1.0f, 0);
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  Screenshot(0, false, device, "Capture", "");
  const std::string file = NumberedName("Capture", 1);
  D3DXIMAGE_INFO info = {};
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(D3DXCreateTextureFromFileExA(device, file.c_str(), D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1, 0,
                                         D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0,
                                         &info, nullptr, &texture),
            D3D_OK);
  texture->Release();
  EXPECT_EQ(info.Width, 1024u);
  EXPECT_EQ(info.Height, 768u);
  EXPECT_EQ(info.ImageFileFormat, D3DXIFF_JPG);
  Screenshot(0, false, device, "Capture", "");
  EXPECT_TRUE(Exists(NumberedName("Capture", 2)));
  EXPECT_EQ(platform::d3d9test::LiveObjects(platform::d3d9test::ObjectType::Surface), surfacesBefore);
}

TEST_F(ScreenshotTest, FailuresRaiseTheirTextsAndWriteNothing) {
  try {
    Screenshot(0, false, nullptr, "Lumivale", "");
    ADD_FAILURE() << "no error";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "Function \"Screenshot\": LPDIRECT3DDEVICE9 lpDevice is NULL.");
  }

  platform::d3d9test::CallScript frontBuffer;
  frontBuffer.call = "GetFrontBufferData";
  platform::d3d9test::ScriptCall(frontBuffer);
  EXPECT_EQ(RuntimeError("Lumivale", ""), "Function \"Screenshot\": IDirect3DDevice8::GetFrontBuffer failed.");
  EXPECT_FALSE(Exists(NumberedName("Lumivale", 1)));
  EXPECT_EQ(platform::d3d9test::LiveObjects(platform::d3d9test::ObjectType::Surface), surfacesBefore);

  EXPECT_EQ(RuntimeError("", "Z:\\no\\such\\folder\\shot.jpg"),
            "Function \"Screenshot\": The file \"Z:\\no\\such\\folder\\shot.jpg\" could not be created.");

  // Folder and prefix past the 271 characters a composed name may hold.
  const std::string longPrefix(300 - PictureFolder().size(), 'L');
  const std::string longName = NumberedName(longPrefix, 1);
  EXPECT_EQ(RuntimeError(longPrefix, ""), "Function \"Screenshot\": The file \"" + longName + "\" could not be created.");
}

TEST_F(ScreenshotTest, AllNumbersTakenLeavesTheLastFileAlone) {
  for (int n = 1; n <= 999; ++n) Touch(NumberedName("Full", n), n == 999 ? "the user's picture" : "x");
  std::string name;
  GetScreenshotFileName(name, "Full");
  EXPECT_EQ(name, NumberedName("Full", 999));
  EXPECT_EQ(RuntimeError("Full", ""),
            "Function \"Screenshot\": The file \"" + NumberedName("Full", 999) + "\" could not be created.");
  EXPECT_EQ(Contents(NumberedName("Full", 999)), "the user's picture");
}

TEST(ScreenshotFolderTest, WithoutAPictureFolderTheNameGoesToTheDriveRoot) {
  // A user without $LUMIVALE_HOME whose home has no picture folder.
  const std::string home = testenv::Home() + "/bare-home";
  ASSERT_EQ(system(("mkdir -p '" + home + "'").c_str()), 0);
  const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const std::string savedConfig = config ? config : "";
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  unsetenv("LUMIVALE_HOME");
  char folder[MAX_PATH] = {};
  const BOOL found = SHGetSpecialFolderPathA(nullptr, folder, CSIDL_MYPICTURES, FALSE);
  std::string name;
  GetScreenshotFileName(name, "Lumivale");
  setenv("LUMIVALE_HOME", testenv::Home().c_str(), 1);
  setenv("HOME", savedHome.c_str(), 1);
  if (config) {
    setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
  ASSERT_FALSE(found);
  EXPECT_EQ(name, "C:\\Lumivale Screenshot 01.jpg");
}

}  // namespace
