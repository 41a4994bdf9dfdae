// The benchmarks that run the player's scene in their own process: a $LUMIVALE_HOME of their own for
// the life of the object (never the user's registry or logs), headless windows, null sound, and a
// registry that sends no usage hits, installs from the built player folder and asks for the highest
// quality with the figures. The Direct3D back end stays the bench's choice.
#pragma once

#include <lumivale/paths.h>

#include "engine/core/SystemHelpers.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

class PlayerBenchHome {
 public:
  explicit PlayerBenchHome(const std::string& name)
      : home_(std::filesystem::temp_directory_path() / ("lumivale_bench_" + name + "_" + std::to_string(getpid()))) {
    std::filesystem::create_directories(home_);
    setenv("LUMIVALE_HOME", home_.c_str(), 1);
    setenv("LUMIVALE_WINDOW_BACKEND", "headless", 1);
    setenv("LUMIVALE_SOUND_BACKEND", "null", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);
    const std::string product = "Software\\Quenvardis\\Lumivale 3D Screensaver";
    RegWriteString(HKEY_LOCAL_MACHINE, "Software\\Quenvardis", "DisableAnalytics", "1", true);
    RegWriteString(HKEY_LOCAL_MACHINE, product, "AppPath", platform::ToWindowsPath(LUMIVALE_PLAYER_DIR), true);
    RegWriteString(HKEY_LOCAL_MACHINE, product, "GraphicsQuality", "2: 4", true);
    RegWriteString(HKEY_LOCAL_MACHINE, product, "ShowPeople", "2: 1", true);
  }
  ~PlayerBenchHome() { std::filesystem::remove_all(home_); }
  PlayerBenchHome(const PlayerBenchHome&) = delete;
  PlayerBenchHome& operator=(const PlayerBenchHome&) = delete;

 private:
  std::filesystem::path home_;
};
