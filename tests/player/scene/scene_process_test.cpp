// The built player draws the scene: two testing-mode runs on the default (gl) back end leave the same
// three non-uniform images, with the loading steps logged; broken package inputs still give the images.
#include "tests/player/player_process.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

WORD GetTranslationResourceId() { return 111; }

namespace {

const char* const kImages[] = {"Lumivale01.jpg", "Lumivale02.jpg", "Lumivale03.jpg"};

const char* const kBadInputLines[] = {"FAILED to parse scene file",
                                      "FAILED to load scene file",
                                      "FAILED to find and load texture",
                                      "Cube map ",
                                      "Error: Failed to open strings file name",
                                      "Invalid object name pattern",
                                      "FAILED to match camera name",
                                      "Scene has no camera"};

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
  }
}

TEST_F(ScenePicture, BrokenPackageInputsStillGiveTheImages) {
  const std::string package = Bytes(std::string(kPlayer).substr(0, std::string(kPlayer).rfind('/')) + "/lumivale.sss");
  ASSERT_GT(package.size(), 1000u);
  const struct {
    std::string package;
    std::vector<std::pair<std::string, std::string>> files;
    const char* logged;
  } cases[] = {
      {package.substr(0, package.size() / 2), {}, "FAILED to parse scene file: "},
      {package, {{"CameraGroups.txt", std::string("\x01\xFF garbage\r\nStart groups: \xFE\n")}},
       "Error: Failed to open strings file name \"alphablend_enable.txt\".\n"},
  };
  for (const auto& c : cases) {
    const std::string copy = PlayerCopy(c.package, c.files);
    workFolder = NewFolder("work");
    ASSERT_EQ(ExitCode(Start("/TESTINGMODE=3,2,1", copy), 120000), 0u) << c.logged;
    ExpectThreeImages(workFolder);
    EXPECT_NE(Log().find(c.logged), std::string::npos) << c.logged;
  }
}

}  // namespace
