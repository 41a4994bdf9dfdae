// Content generation figures: seconds per generator (scenegen, musicgen, each with 2 jobs), the
// total, and the megabytes written, into a fresh folder under /tmp.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

double Run(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  if (std::system((command + " > /dev/null").c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  char folder[] = "/tmp/lumivale_content_XXXXXX";
  if (!mkdtemp(folder)) return 1;
  const std::string out = folder, source = LUMIVALE_SOURCE_DIR;
  std::string lists;
  for (const char* l : {"alphablend_enable.txt", "fog_disable.txt", "blendadd_enable.txt", "FloorReflectionObjects.txt",
                        "UnderwaterObjects.txt", "AbovewaterObjects.txt"})
    lists += " '" + source + "/player/resources/package/" + l + "'";
  const double scene = Run(std::string("'") + SCENEGEN + "' --jobs 2 --out '" + out + "' --font '" + LOGO_FACE +
                           "' --lists" + lists);
  const double music = Run(std::string("'") + MUSICGEN + "' --jobs 2 --out '" + out + "' --score '" + source +
                           "/tools/musicgen/score.txt'");
  FILE* du = popen(("du -sb '" + out + "'").c_str(), "r");
  double bytes = 0;
  if (du && std::fscanf(du, "%lf", &bytes) != 1) bytes = 0;
  if (du) pclose(du);
  std::system(("rm -rf '" + out + "'").c_str());
  std::printf("scenegen %.2f s\nmusicgen %.2f s\ntotal %.2f s\nwritten %.1f MB\n", scene, music, scene + music, bytes / 1e6);
  return 0;
}
