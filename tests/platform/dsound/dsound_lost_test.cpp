// A lost output through OpenAL Soft's wave writer: its file is a link to /dev/full, so the first
// write fails and OpenAL reports the device disconnected. The buffers are then lost, as DirectSound
// reports them; once the link points at a real file the output opens again and a restored buffer
// is heard.
#include <dsound.h>

#include <gtest/gtest.h>

#include "engine/sound/sound_fixtures.h"
#include "support/test_env.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

bool Waited(const std::function<bool()>& done, int ms) {
  for (int t = 0; t < ms; t += 20) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

TEST(DirectSoundLostOutput, BuffersAreLostThenRestoredWhenTheOutputComesBack) {
  // OpenAL reads its configuration at its first call, which this process has not made yet.
  const std::string link = testenv::Home() + "/output.wav";
  const std::string file = testenv::Home() + "/found.wav";
  const std::string conf = testenv::Home() + "/alsoft.conf";
  unlink(link.c_str());
  ASSERT_EQ(symlink("/dev/full", link.c_str()), 0);
  std::ofstream(conf) << "[general]\nsample-type = int16\n[wave]\nfile = " << link << "\n";
  setenv("ALSOFT_CONF", conf.c_str(), 1);
  setenv("ALSOFT_DRIVERS", "wave", 1);
  setenv("LUMIVALE_SOUND_BACKEND", "openal", 1);

  IDirectSound8* ds = nullptr;
  ASSERT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DS_OK);
  ASSERT_EQ(ds->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
  const int rate = 22050;
  const std::vector<int16_t> tone = soundfix::Tone(440.0, 1.0, rate, 1);
  WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, DWORD(rate), DWORD(rate * 2), 2, 16, 0};
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2;
  desc.dwBufferBytes = DWORD(tone.size() * 2);
  desc.lpwfxFormat = &format;
  IDirectSoundBuffer* buffer = nullptr;
  ASSERT_EQ(ds->CreateSoundBuffer(&desc, &buffer, nullptr), DS_OK);
  auto fill = [&] {
    void* p1 = nullptr;
    DWORD n1 = 0;
    if (FAILED(buffer->Lock(0, desc.dwBufferBytes, &p1, &n1, nullptr, nullptr, 0))) return false;
    std::memcpy(p1, tone.data(), n1);
    buffer->Unlock(p1, n1, nullptr, 0);
    return true;
  };
  // The writer may fail at its first write, before these: then the buffer is lost from the start.
  if (fill()) buffer->Play(0, 0, DSBPLAY_LOOPING);

  DWORD status = 0;
  EXPECT_TRUE(Waited([&] { return SUCCEEDED(buffer->GetStatus(&status)) && (status & DSBSTATUS_BUFFERLOST); }, 3000))
      << "the failing output is noticed";
  EXPECT_FALSE(status & DSBSTATUS_PLAYING);
  EXPECT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DSERR_BUFFERLOST);
  void* p1 = nullptr;
  DWORD n1 = 0;
  EXPECT_EQ(buffer->Lock(0, 4, &p1, &n1, nullptr, nullptr, 0), DSERR_BUFFERLOST);

  // The output comes back: a real file behind the link.
  std::ofstream(file).close();
  unlink(link.c_str());
  ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
  const bool restored = Waited(
      [&] {
        if (FAILED(buffer->Restore())) return false;
        return fill() && buffer->Play(0, 0, DSBPLAY_LOOPING) == DS_OK;
      },
      5000);
  EXPECT_TRUE(restored) << "the output opens again and the buffer is restored";
  if (restored) {
    EXPECT_TRUE(Waited([&] { return soundfix::ReadBytes(file).size() > 44 + 44100u; }, 3000)) << "heard again";
    const std::string bytes = soundfix::ReadBytes(file);
    int16_t loudest = 0;
    for (size_t i = 44; i + 1 < bytes.size(); i += 2) {
      int16_t v = 0;
      std::memcpy(&v, bytes.data() + i, 2);
      loudest = std::max<int16_t>(loudest, int16_t(std::abs(v)));
    }
    EXPECT_GT(loudest, 1000) << "the tone, not silence";
  }
  buffer->Release();
  ds->Release();
}

}  // namespace
