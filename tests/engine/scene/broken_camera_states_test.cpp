// Broken state files of the controlled cameras: short, long, cut inside a record, not-finite values.
// Each is read by both cameras and every record restored; only whole, finite, stored records count.
#include "engine/scene/ControlledCamera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <vector>

#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;

TEST(BrokenCameraStatesTest, OnlyWholeFiniteRecordsAreUsed) {
  const fs::path folder = fs::path(testenv::Home()) / "broken_camera_states";
  fs::create_directories(folder);
  fs::current_path(folder);
  ControlledCameraState stored;
  std::memset(&stored, 0, sizeof stored);
  stored.valid = 1;
  stored.position[2] = 7.0f;
  stored.fov = 0.9f;
  stored.orientation[0] = stored.orientation[5] = stored.orientation[10] = stored.orientation[15] = 1.0f;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();

  struct Case {
    const char* name;
    size_t bytes;       // file length (records beyond ten are ignored)
    int poisonRecord;   // record given a not-finite value, -1 for none
    float poison;
    int validRecords;   // stored records that must survive
  };
  const Case cases[] = {
      {"empty", 0, -1, 0, 0},
      {"cut in the first record", 100, -1, 0, 0},
      {"one byte short of a record", 127, -1, 0, 0},
      {"one record", 128, -1, 0, 1},
      {"one record and a byte", 129, -1, 0, 1},
      {"one byte short of ten", 1279, -1, 0, 9},
      {"ten with a NaN in record 1", 1280, 1, nan, 9},
      {"ten with infinity in record 4", 1280, 4, inf, 9},
      {"longer than ten", 2000, -1, 0, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ControlledCameraState> records(16, stored);
    if (c.poisonRecord >= 0) records[c.poisonRecord].orientation[7] = c.poison;
    {
      std::ofstream out(folder / "ControlledCameraStates.bin", std::ios::binary);
      out.write(reinterpret_cast<const char*>(records.data()), static_cast<std::streamsize>(c.bytes));
    }
    CControlledCamera free;
    free.SetPersistStates(false);
    free.LoadStates("ControlledCameraStates.bin");
    int valid = 0;
    for (int i = 0; i < CControlledCamera::kStateCount; ++i) {
      valid += free.GetState(i).valid;
      free.RestoreState(i);
      free.UpdateViewMatrix();
      for (int k = 0; k < 16; ++k) EXPECT_TRUE(std::isfinite(free.GetOrientation().m[k / 4][k % 4]));
    }
    EXPECT_EQ(valid, c.validRecords);
    CRoundControlledCamera orbit(true);
    orbit.SetPersistStates(false);
    const bool restored = c.bytes >= 256 && c.poisonRecord != 1;
    EXPECT_EQ(orbit.GetPosition()[2], restored ? 7.0f : 20000.0f);
  }
}

}  // namespace
