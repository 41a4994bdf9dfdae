// Test entry shared by every test executable: each process gets its own fresh
// $LUMIVALE_HOME, so tests never touch the user's registry, logs or objects and
// parallel test processes never see each other's state.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <stdlib.h>
#include <unistd.h>

#include "support/test_env.h"

namespace {
std::string g_home;
bool g_ownHome = false;
}

namespace testenv {
const std::string& Home() { return g_home; }
const char* SelfPath() {
  static std::string self = [] {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return std::string(buf, n > 0 ? size_t(n) : 0);
  }();
  return self.c_str();
}
}  // namespace testenv

int main(int argc, char** argv) {
  // A test that creates the player's application has its crash handling and its wallpaper restart: a
  // crash restarts this program for the report, a wallpaper that cannot resume restarts it with "/w".
  // Neither restart may run the tests again.
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "/SHOWEXCEPTION") return 1;
    if (std::string(argv[i]) == "/w") return 0;
  }
  // A child started by a test inherits its parent's home: both must share one registry.
  const char* inherited = std::getenv("LUMIVALE_HOME");
  if (inherited && std::getenv("LUMIVALE_TEST_CHILD")) {
    g_home = inherited;
  } else {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/lumivale-test-XXXXXX";
    if (!mkdtemp(pattern.data())) return 2;
    g_home = pattern;
    g_ownHome = true;
    setenv("LUMIVALE_HOME", g_home.c_str(), 1);
  }
  // Tests draw on the null back end unless they ask for gl; children inherit the choice.
  setenv("LUMIVALE_D3D_BACKEND", "null", 0);
  // No test may reach a host outside this machine.
  setenv("LUMIVALE_NET_LOOPBACK_ONLY", "1", 1);
  // Nor a sound device: the null output unless a test (or its parent) chose another.
  setenv("LUMIVALE_SOUND_BACKEND", "null", 0);
  setenv("ALSOFT_DRIVERS", "null", 0);
  ::testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  if (g_ownHome && !std::getenv("LUMIVALE_KEEP_TEST_HOME")) {
    std::string cmd = "rm -rf '" + g_home + "'";
    if (std::system(cmd.c_str()) != 0) {
    }
  }
  return rc;
}
