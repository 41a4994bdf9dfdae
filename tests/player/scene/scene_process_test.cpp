// The built player draws the scene: two testing-mode runs on the default (gl) back end leave the same
// three non-uniform images with the sky above the hills, with the loading steps logged; the lowest and
// highest graphics quality both run; broken package inputs still give the images.
#include "tests/player/player_process.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

WORD GetTranslationResourceId() { return 111; }

namespace {

const char* const kImages[] = {"Lumivale01.jpg", "Lumivale02.jpg", "Lumivale03.jpg"};

// The three images after one second of scene time, all of one instant: a quarter of the README run's
// frames, for the runs whose point is that the player gets through them at all.
const char* const kOneSecond = "/TESTINGMODE=3,1,0";

const char* const kBadInputLines[] = {"FAILED to parse scene file",
                                      "FAILED to load scene file",
                                      "FAILED to find and load texture",
                                      "Cube map ",
                                      "Error: Failed to open strings file name",
                                      "Invalid object name pattern",
                                      "FAILED to match camera name",
                                      "Scene has no camera",
                                      "FAILED to find water object",
                                      "FAILED to compile effect",
                                      "ERROR: Can't find WaterDepth effect"};

// The mean luma and the mean red and blue (0..1) of the top tenth of the picture.
struct TopTenth {
  double luma = 0.0, red = 0.0, blue = 0.0;
};
TopTenth TopTenthOf(const std::string& path) {
  TopTenth t;
  int w = 0, h = 0, n = 0;
  unsigned char* pixels = stbi_load(path.c_str(), &w, &h, &n, 3);
  if (!pixels) return t;
  const size_t count = size_t(w) * size_t(h / 10);
  for (size_t i = 0; i < count; ++i) {
    const unsigned char* p = pixels + 3 * i;
    t.luma += (0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]) / 255.0;
    t.red += p[0] / 255.0;
    t.blue += p[2] / 255.0;
  }
  stbi_image_free(pixels);
  if (count) t.luma /= double(count), t.red /= double(count), t.blue /= double(count);
  return t;
}

// Mean and standard deviation of the luma, in 0..1.
std::pair<double, double> LumaStats(const std::string& path) {
  int w = 0, h = 0, n = 0;
  unsigned char* pixels = stbi_load(path.c_str(), &w, &h, &n, 3);
  if (!pixels) return {0.0, 0.0};
  double sum = 0.0, squares = 0.0;
  const size_t count = size_t(w) * size_t(h);
  for (size_t i = 0; i < count; ++i) {
    const double y = (0.299 * pixels[3 * i] + 0.587 * pixels[3 * i + 1] + 0.114 * pixels[3 * i + 2]) / 255.0;
    sum += y;
    squares += y * y;
  }
  stbi_image_free(pixels);
  const double mean = sum / double(count);
  return {mean, std::sqrt(std::max(0.0, squares / double(count) - mean * mean))};
}

class ScenePicture : public PlayerProcess {
protected:
  void SetUp() override {
    PlayerProcess::SetUp();
    unsetenv("LUMIVALE_D3D_BACKEND");  // the default back end draws, as scripts/run.sh does
  }
  void TearDown() override {
    setenv("LUMIVALE_D3D_BACKEND", "null", 1);
    PlayerProcess::TearDown();
  }

  // A copy of the player in a folder of its own, beside the given package bytes and files.
  std::string PlayerCopy(const std::string& package, const std::vector<std::pair<std::string, std::string>>& files) {
    const std::string folder = NewFolder("copy");
    const std::string copy = folder + "/Lumivale 3D Screensaver.exe";
    CopyFile(kPlayer, copy);
    EXPECT_EQ(chmod(copy.c_str(), 0755), 0);
    std::ofstream(folder + "/lumivale.sss", std::ios::binary) << package;
    for (const auto& file : files) std::ofstream(folder + "/" + file.first, std::ios::binary) << file.second;
    return copy;
  }

  void ExpectThreeImages(const std::string& folder) {
    std::vector<std::string> files = FilesIn(folder);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>(std::begin(kImages), std::end(kImages))));
  }
};

TEST_F(ScenePicture, TwoRunsLeaveTheSameThreeImagesOfTheScene) {
  std::vector<std::string> runs;
  for (int run = 0; run < 2; ++run) {
    workFolder = NewFolder("work");
    runs.push_back(workFolder);
    ASSERT_EQ(ExitCode(Start("/TESTINGMODE=3,2,1"), 120000), 0u);
    ExpectThreeImages(workFolder);

    const std::string log = Log();
    size_t at = 0;
    for (const char* step : {"Loading scene...\n", "Init cameras\n", "Init skybox\n", "Init sun rays\n",
                             "Init water\n", "Init sounds\n", "Init floor\n", "Init materials\n", "Init steam\n",
                             "Init units\n"}) {
      const size_t found = log.find(step, at);
      ASSERT_NE(found, std::string::npos) << step;
      at = found;
    }
    for (const char* line : kBadInputLines) EXPECT_EQ(log.find(line), std::string::npos) << line;
  }
  std::vector<std::string> seen;
  for (const char* name : kImages) {
    const std::string path = runs[0] + "/" + name;
    EXPECT_EQ(JpegSize(path), std::make_pair(1024, 768)) << name;
    const std::pair<double, double> stats = LumaStats(path);
    EXPECT_GE(stats.first, 16.0 / 255.0) << name;
    EXPECT_GT(stats.second, 10.0 / 255.0) << name;
    const std::string bytes = Bytes(path);
    EXPECT_EQ(bytes, Bytes(runs[1] + "/" + name)) << name << " differs from run to run";
    EXPECT_EQ(std::count(seen.begin(), seen.end(), bytes), 0) << name << " repeats an earlier image";
    seen.push_back(bytes);
    // The sky above the hills: bright and blue.
    const TopTenth top = TopTenthOf(path);
    EXPECT_GE(top.luma, 0.25) << name;
    EXPECT_GT(top.blue, top.red) << name;
    std::filesystem::create_directories(LUMIVALE_PROOF_DIR);
    std::filesystem::copy_file(path, std::string(LUMIVALE_PROOF_DIR) + "/readme-" + name,
                               std::filesystem::copy_options::overwrite_existing);
  }
}

TEST_F(ScenePicture, LowestAndHighestQualityBothRun) {
  const char* const key = "Software\\Quenvardis\\Lumivale 3D Screensaver";
  std::vector<std::string> images, logs;
  for (const char* quality : {"2: 0", "2: 4"}) {
    ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, key, "GraphicsQuality", quality, true), S_OK);
    workFolder = NewFolder("work");
    ASSERT_EQ(ExitCode(Start(kOneSecond), 120000), 0u) << quality;
    ExpectThreeImages(workFolder);
    images.push_back(Bytes(workFolder + "/" + kImages[0]));
    logs.push_back(Log());
  }
  HKEY product = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_SET_VALUE, &product) == ERROR_SUCCESS) {
    RegDeleteValueA(product, "GraphicsQuality");
    RegCloseKey(product);
  }
  EXPECT_EQ(logs[0].find("x D3DFMT_A16B16G16R16F"), std::string::npos) << "quality 0 has no off-screen stage";
  EXPECT_NE(logs[1].find("x D3DFMT_A16B16G16R16F"), std::string::npos) << "quality 4 renders off screen";
  EXPECT_NE(images[0], images[1]);
}

TEST_F(ScenePicture, BrokenPackageInputsStillGiveTheImages) {
  const std::string package = Bytes(std::string(kPlayer).substr(0, std::string(kPlayer).rfind('/')) + "/lumivale.sss");
  ASSERT_GT(package.size(), 1000u);
  // A water effect of macros each doubling the one before: 2^40 copies of a long name.
  std::string bomb = "#define A0 " + std::string(200, 'y') + "\n";
  for (int i = 1; i <= 40; ++i)
    bomb += "#define A" + std::to_string(i) + " A" + std::to_string(i - 1) + " A" + std::to_string(i - 1) + "\n";
  bomb += "float4 Ps() : COLOR0 { return A40; }\ntechnique main { pass P0 { PixelShader = compile ps_2_0 Ps(); } }\n";
  const struct {
    std::string package;
    std::vector<std::pair<std::string, std::string>> files;
    const char* logged;
  } cases[] = {
      {package.substr(0, package.size() / 2), {}, "FAILED to parse scene file: "},
      {package, {{"CameraGroups.txt", std::string("\x01\xFF garbage\r\nStart groups: \xFE\n")}},
       "Error: Failed to open strings file name \"alphablend_enable.txt\".\n"},
      {package, {{"JapaneseWater.fx", bomb}}, "FAILED to compile effect JapaneseWater.fx (E_FAIL): memory(1,1): error: "},
  };
  for (const auto& c : cases) {
    const std::string copy = PlayerCopy(c.package, c.files);
    workFolder = NewFolder("work");
    ASSERT_EQ(ExitCode(Start(kOneSecond, copy), 120000), 0u) << c.logged;
    ExpectThreeImages(workFolder);
    EXPECT_NE(Log().find(c.logged), std::string::npos) << c.logged << Log().substr(0, 4000);
  }
  // The player and its compiler's helper, the largest of this test's children.
  rusage usage{};
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
  EXPECT_LT(usage.ru_maxrss, 1536L * 1024) << "KiB";
}

}  // namespace
