// scenegen: writes the scene files, shared textures and pictures into one folder.
//
//   scenegen --out <folder> --font <DejaVuSans.ttf> [--lists <file>...] [--jobs N]
//
// Each output is one task; tasks run on N threads (default 2) and their results are joined in a
// fixed order, so the bytes never depend on N. Every object-list pattern must match an object of
// the main scene. On any fault: one message naming the file and line or object, exit status 1 and
// no output at all. Files are written under ".tmp" names and renamed when whole.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include "tools/scenegen/Content.h"

using namespace scenebuild;

namespace {

int Usage() {
  std::fprintf(stderr, "usage: scenegen --out <folder> --font <file.ttf> [--lists <file>...] [--jobs N]\n");
  return 2;
}

std::string CheckList(const std::string& path, const std::vector<std::string>& objects) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return path + ": cannot be read";
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const std::string where = path + ":" + std::to_string(number) + ": ";
    std::regex pattern;
    try {
      pattern = std::regex(line, std::regex::ECMAScript);
    } catch (const std::regex_error&) {
      return where + "\"" + line + "\" is not a valid pattern";
    }
    bool found = false;
    for (const std::string& name : objects) found = found || std::regex_match(name, pattern);
    if (!found) return where + "pattern \"" + line + "\" matches no object";
  }
  return std::string();
}

bool WriteWhole(const std::string& folder, const Output& output) {
  const std::string path = folder + "/" + output.name, temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(output.bytes.data(), static_cast<std::streamsize>(output.bytes.size()));
    if (!out) return false;
  }
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder, font;
  std::vector<std::string> lists;
  int jobs = 2;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--out" && i + 1 < argc) folder = argv[++i];
    else if (arg == "--font" && i + 1 < argc) font = argv[++i];
    else if (arg == "--jobs" && i + 1 < argc) jobs = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--lists") {
      while (i + 1 < argc && std::string(argv[i + 1]).compare(0, 2, "--") != 0) lists.push_back(argv[++i]);
    } else return Usage();
  }
  if (folder.empty() || font.empty()) return Usage();
  const auto started = std::chrono::steady_clock::now();

  // Biggest first, so two threads finish together.
  const std::vector<std::function<Output()>> tasks = {
      BuildUnits, BuildPackage, BuildSkybox, BuildOutside, BuildCameras, BuildEnvironmentCube,
      BuildSpecularCube, BuildWaterBump, [&font] { return BuildLogo(font); }, BuildPreview, BuildIcon,
  };
  std::vector<Output> results(tasks.size());
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < jobs; ++w) {
    workers.emplace_back([&] {
      for (size_t i; (i = next++) < tasks.size();) results[i] = tasks[i]();
    });
  }
  for (std::thread& t : workers) t.join();

  for (const Output& r : results) {
    if (!r.error.empty()) {
      std::fprintf(stderr, "scenegen: %s\n", r.error.c_str());
      return 1;
    }
  }
  // The list patterns address the main scene: the package, the surroundings and the figures.
  std::vector<std::string> objects;
  for (const Output& r : results) objects.insert(objects.end(), r.objects.begin(), r.objects.end());
  for (const std::string& list : lists) {
    const std::string error = CheckList(list, objects);
    if (!error.empty()) {
      std::fprintf(stderr, "scenegen: %s\n", error.c_str());
      return 1;
    }
  }

  size_t bytes = 0;
  for (const Output& r : results) {
    if (!WriteWhole(folder, r)) {
      std::fprintf(stderr, "scenegen: %s/%s: cannot be written\n", folder.c_str(), r.name.c_str());
      return 1;
    }
    bytes += r.bytes.size();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("scenegen: %zu files, %.1f MB, %.1f s\n", results.size(), bytes / 1e6, seconds);
  return 0;
}
