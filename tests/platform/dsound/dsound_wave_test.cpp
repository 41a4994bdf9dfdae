// Real audio through OpenAL Soft's wave writer: a positioned 3D buffer is heard once, for as long
// as it lasts, on the side it stands.
#include <dsound.h>

#include <gtest/gtest.h>

#include "engine/sound/sound_fixtures.h"
#include "support/test_env.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace {

TEST(DirectSoundWaveWriter, ThreeDBufferOnTheRightIsHeardOnceOnTheRight) {
  // OpenAL reads its configuration at its first call, which this process has not made yet.
  const std::string wave = testenv::Home() + "/out.wav";
  const std::string conf = testenv::Home() + "/alsoft.conf";
  std::ofstream(conf) << "[general]\nsample-type = int16\n[wave]\nfile = " << wave << "\n";
  setenv("ALSOFT_CONF", conf.c_str(), 1);
  setenv("ALSOFT_DRIVERS", "wave", 1);
  setenv("LUMIVALE_SOUND_BACKEND", "openal", 1);

  IDirectSound8* ds = nullptr;
  ASSERT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DS_OK);
  ASSERT_EQ(ds->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
  const int rate = 22050;
  const std::vector<int16_t> tone = soundfix::Tone(440.0, 0.5, rate, 1);
  WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, DWORD(rate), DWORD(rate * 2), 2, 16, 0};
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2;
  desc.dwBufferBytes = DWORD(tone.size() * 2);
  desc.lpwfxFormat = &format;
  IDirectSoundBuffer* buffer = nullptr;
  ASSERT_EQ(ds->CreateSoundBuffer(&desc, &buffer, nullptr), DS_OK);
  void* p1 = nullptr;
  DWORD n1 = 0;
  ASSERT_EQ(buffer->Lock(0, desc.dwBufferBytes, &p1, &n1, nullptr, nullptr, 0), DS_OK);
  std::memcpy(p1, tone.data(), n1);
  buffer->Unlock(p1, n1, nullptr, 0);
  IDirectSound3DBuffer* b3d = nullptr;
  ASSERT_EQ(buffer->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&b3d)), DS_OK);
  ASSERT_EQ(b3d->SetPosition(4.0f, 0.0f, 0.0f, DS3D_IMMEDIATE), DS_OK);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  DWORD status = 0;
  buffer->GetStatus(&status);
  EXPECT_FALSE(status & DSBSTATUS_PLAYING) << "a single play ends";
  b3d->Release();
  buffer->Release();
  ds->Release();  // the writer completes its file at close

  int outRate = 0;
  int channels = 0;
  const std::string bytes = soundfix::ReadBytes(wave);
  ASSERT_GT(bytes.size(), 44u);
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(bytes.substr(8, 4), "WAVE");
  const std::vector<int16_t> pcm = soundfix::Decode(wave, &outRate, &channels);
  ASSERT_EQ(outRate, 44100);
  ASSERT_EQ(channels, 2);
  int16_t bits = 0;
  std::memcpy(&bits, bytes.data() + 34, 2);
  EXPECT_EQ(bits, 16);

  // One non-silent run (in 10 ms windows), then silence.
  const size_t window = 441;
  size_t first = SIZE_MAX;
  size_t last = 0;
  size_t runs = 0;
  bool inRun = false;
  double left = 0.0;
  double right = 0.0;
  for (size_t w = 0; (w + 1) * window * 2 <= pcm.size(); ++w) {
    double energy = 0.0;
    for (size_t f = w * window; f < (w + 1) * window; ++f) {
      const double l = pcm[2 * f];
      const double r = pcm[2 * f + 1];
      energy += l * l + r * r;
      left += l * l;
      right += r * r;
    }
    const bool loud = energy / window > 100.0 * 100.0;
    if (loud && !inRun) ++runs;
    if (loud) {
      first = std::min(first, w);
      last = w;
    }
    inRun = loud;
  }
  ASSERT_EQ(runs, 1u);
  const double seconds = double(last - first + 1) * 0.01;
  EXPECT_NEAR(seconds, 0.5, 0.05);
  EXPECT_GE(std::sqrt(right), 10.0 * std::sqrt(left)) << "left " << left << " right " << right;
}

}  // namespace
