// Sound objects on the null output and the test clock: volume ranges and mute, names, durations,
// play and repeats, positions, the distance function's silencing and resuming, lost buffers.
#include "engine/sound/SoundObject.h"

#include "engine/core/Log.h"
#include "engine/sound/DirectSound.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <lumivale/dsound_test.h>
#include <lumivale/testhooks.h>

#include "engine/sound/sound_fixtures.h"
#include "support/test_env.h"
#include "support/log_mark.h"

namespace {

using testlog::LogHas;

class SoundObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock is set before InitDirectSound, so the null output's play cursor, which follows
    // this clock, starts from now_.
    platform::SetTestMonotonic(now_);
    ASSERT_EQ(InitDirectSound(nullptr), S_OK);
    // 88200 bytes of 16-bit mono at 44100 Hz: one second.
    wav_ = soundfix::WriteWav(testenv::Home() + "/one.wav", soundfix::Tone(440, 1.0, 44100, 1), 44100, 1);
  }
  void TearDown() override {
    ReleaseDirectSound();
    platform::dsound_test::Reset();
    platform::ClearTestClock();
  }
  // Moves only the test clock, in nanoseconds: Advance(500) adds 500000000, and at 88200 bytes a
  // second a playing buffer's cursor moves 44100 bytes.
  void Advance(uint64_t ms) {
    now_ += ms * 1000000ull;
    platform::SetTestMonotonic(now_);
  }
  // Reads the attenuation straight from the DirectSound buffer, not from SoundObject, so a test
  // sees what the device was given; v stays 0 if the call does not set it.
  LONG BufferVolume(SoundObject& s) {
    LONG v = 0;
    s.m_pDSBuffer->GetVolume(&v);
    return v;
  }
  // The play cursor in bytes; the write cursor is not asked for.
  DWORD Cursor(SoundObject& s) {
    DWORD play = 0;
    s.m_pDSBuffer->GetCurrentPosition(&play, nullptr);
    return play;
  }

  uint64_t now_ = 5000000000ull;
  std::string wav_;
};

TEST_F(SoundObjectTest, VolumeRangeMuteNameAndDuration) {
  SoundObject sound;
  ASSERT_EQ(sound.Create(wav_.c_str(), 0, false, false), S_OK);
  EXPECT_FLOAT_EQ(sound.GetDuration(), 1.0f);
  EXPECT_EQ(sound.GetName(), wav_);
  sound.SetVolumeRange(20, 80);
  sound.SetVolume(50);
  EXPECT_EQ(BufferVolume(sound), VolumeToAttenuation(50)) << "20 + 60 x 0.5";
  sound.SetVolumeRange(0, 100);
  sound.SetVolume(30);
  EXPECT_EQ(BufferVolume(sound), VolumeToAttenuation(30));
  sound.ToggleMute();
  // -10000 is the DirectSound minimum volume, the level a muted object holds.
  EXPECT_EQ(BufferVolume(sound), -10000);
  // A request made while muted is refused with E_FAIL but remembered, as the unmute below shows.
  EXPECT_EQ(sound.SetVolume(70), E_FAIL);
  EXPECT_EQ(BufferVolume(sound), -10000) << "nothing audible changes while muted";
  sound.ToggleMute();
  EXPECT_EQ(BufferVolume(sound), VolumeToAttenuation(70)) << "the last request applies";

  SoundObject unnamed;
  ASSERT_EQ(unnamed.Create(wav_.c_str(), 0, false, false), S_OK);
  // Both live objects are toggled, so the count is 2 each time; sound, unmuted by its own second
  // toggle, goes muted and then back.
  EXPECT_EQ(ToggleSoundsMute(), 2);
  EXPECT_TRUE(sound.IsMuted());
  EXPECT_EQ(ToggleSoundsMute(), 2);
  EXPECT_FALSE(sound.IsMuted());
}

TEST_F(SoundObjectTest, NamesAndFailures) {
  SoundObject bad;
  EXPECT_EQ(bad.Create(wav_.c_str(), 3, false, false), E_FAIL);
  EXPECT_EQ(bad.Create((testenv::Home() + "/gone.wav").c_str(), 0, false, false), E_FAIL);
  // Once the DirectSound interface is released, even the good file fails, and the log names the
  // reason.
  ReleaseDirectSound();
  EXPECT_EQ(bad.Create(wav_.c_str(), 0, false, false), E_FAIL);
  EXPECT_TRUE(LogHas("  SoundObject error: No DirectSound interface\n"));
}

TEST_F(SoundObjectTest, PlayRewindsOnly3DSoundsAndRepeatsCount) {
  SoundObject flat;
  SoundObject spatial;
  ASSERT_EQ(flat.Create(wav_.c_str(), 0, false, false), S_OK);
  ASSERT_EQ(spatial.Create(wav_.c_str(), 0, true, false), S_OK);
  EXPECT_FALSE(flat.Is3D());
  EXPECT_TRUE(spatial.Is3D());
  flat.PlayBuffer(false);
  spatial.PlayBuffer(false);
  // Half a second into the one-second, 88200-byte sound puts both cursors at 44100; playing again
  // keeps that place for the 2D sound and resets it for the 3D one.
  Advance(500);
  flat.PlayBuffer(false);
  spatial.PlayBuffer(false);
  EXPECT_EQ(Cursor(flat), 44100u) << "a playing 2D sound keeps its place";
  EXPECT_EQ(Cursor(spatial), 0u) << "a 3D sound restarts";
  flat.Stop();
  spatial.Stop();

  ASSERT_EQ(flat.PlayTimes(3), S_OK);
  // The PlayTimes call is the first start, and UpdateSoundObjects restarts the sound when it ends.
  // A start is counted when IsPlaying turns from false to true across one update. Forty 100 ms
  // steps make 4 s: three 1 s plays take 3 s, and the last second shows no fourth start.
  int starts = 1;
  for (int step = 0; step < 40; ++step) {
    Advance(100);
    const bool before = flat.IsPlaying();
    UpdateSoundObjects();
    if (!before && flat.IsPlaying()) ++starts;
  }
  EXPECT_EQ(starts, 3);
  EXPECT_FALSE(flat.IsPlaying());
}

TEST_F(SoundObjectTest, PositionSourceGivesDirectSoundAxes) {
  SoundObject sound;
  ASSERT_EQ(sound.Create(wav_.c_str(), 0, true, false), S_OK);
  // The hook gives the engine position (1, 2, 3) and the 3D buffer holds (1, 3, 2), with y and z
  // swapped, while GetPosition returns the engine axes.
  SetSoundSourcePositionHook([](Object*) { return D3DXVECTOR3(1, 2, 3); });
  Object* source = reinterpret_cast<Object*>(0x10);
  sound.AttachToObject(source);
  EXPECT_EQ(FindSoundByObject(source), &sound);
  D3DVECTOR p{};
  sound.m_pDS3DBuffer->GetPosition(&p);
  EXPECT_EQ((std::array<float, 3>{p.x, p.y, p.z}), (std::array<float, 3>{1, 3, 2}));
  EXPECT_EQ(sound.GetPosition(), D3DXVECTOR3(1, 2, 3));
  // Cleared so later tests do not see this hook.
  SetSoundSourcePositionHook(nullptr);
}

// Silent beyond 10 units, full volume within.
class Cutoff : public SoundDistanceFunction {
 public:
  // Only the distance is used; the other two arguments are ignored.
  float operator()(float distance, float, float) override { return distance > 10.0f ? 0.0f : 1.0f; }
};

TEST_F(SoundObjectTest, DistanceFunctionSilencesAndResumesAtTheRightPoint) {
  Cutoff cutoff;
  SoundObject sound;
  ASSERT_EQ(sound.Create(wav_.c_str(), 0, true, false), S_OK);
  sound.SetDistanceFunction(&cutoff);
  sound.SetObjectProperties(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0), 1.0f, 100.0f);
  // Reads the 3D parameters back after both calls; the minimum distance found is the largest
  // float.
  DS3DBUFFER params{};
  params.dwSize = sizeof params;
  sound.m_pDS3DBuffer->GetAllParameters(&params);
  EXPECT_EQ(params.flMinDistance, 3.4028235e38f) << "DirectSound itself does not attenuate";
  ASSERT_EQ(sound.PlayBuffer(true), S_OK);
  Advance(200);
  // The listener 50 units away is past the 10-unit cutoff, so the function returns 0: the object
  // is marked silenced and its buffer is stopped.
  SetListener(D3DXVECTOR3(50, 0, 0), D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 1, 0));
  UpdateSoundObjects();
  EXPECT_TRUE(sound.IsSilenced());
  EXPECT_TRUE(sound.IsPlaying()) << "logically still playing";
  DWORD status = 0;
  sound.m_pDSBuffer->GetStatus(&status);
  EXPECT_FALSE(status & DSBSTATUS_PLAYING);
  Advance(1300);  // looping: 0.2 + 1.3 = 1.5 s -> 0.5 s into the sound
  // Back at distance 0 the function returns 1, so the sound resumes where a looping play would be,
  // 44100 bytes in to within one 2-byte sample, at volume 0, with no attenuation.
  SetListener(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 1, 0));
  UpdateSoundObjects();
  EXPECT_FALSE(sound.IsSilenced());
  EXPECT_NEAR(double(Cursor(sound)), 44100.0, 2.0);
  EXPECT_EQ(BufferVolume(sound), 0);
}

TEST_F(SoundObjectTest, APlayPositionBeforeTheStartIsTheStart) {
  SoundObject sound;
  ASSERT_EQ(sound.Create(wav_.c_str(), 0, true, false), S_OK);
  const struct {
    float seconds;
    HRESULT result;
    DWORD cursor;
  } cases[] = {{0.5f, S_OK, 44100}, {-0.25f, S_OK, 0}, {-1e30f, S_OK, 0}, {NAN, E_FAIL, 0}, {1.5f, E_FAIL, 0}};
  // Each case first moves the cursor to 2, so a refused call shows by the cursor staying there and
  // a success at 0 shows as a real move. Negative times clamp to the start, and 0.5 s gives 44100
  // bytes. NaN is refused, and so is 1.5 s, which lies past the end of the one-second sound.
  for (const auto& c : cases) {
    sound.m_pDSBuffer->SetCurrentPosition(2);
    EXPECT_EQ(sound.SetPlayPosition(c.seconds), c.result) << c.seconds;
    EXPECT_EQ(Cursor(sound), c.result == S_OK ? c.cursor : 2u) << c.seconds;
  }
}

TEST_F(SoundObjectTest, LastingRestoreErrorDoesNotHang) {
  SoundObject sound;
  ASSERT_EQ(sound.Create(wav_.c_str(), 0, false, false), S_OK);
  // The buffer is marked lost and Restore fails with DSERR_BUFFERLOST from its first call on, with
  // -1 setting no last failing call; PlayBuffer must give up and return that error rather than
  // keep retrying.
  platform::dsound_test::LoseBuffer(sound.m_pDSBuffer);
  platform::dsound_test::FailCall("Restore", DSERR_BUFFERLOST, 1, -1);
  EXPECT_EQ(sound.PlayBuffer(false), DSERR_BUFFERLOST);
  EXPECT_TRUE(LogHas("  SoundObject::RestoreBuffers error: m_pDSBuffer->Restore for " + wav_ +
                     " returned DSERR_BUFFERLOST\n"));
  platform::dsound_test::Reset();
  // This time only the first Restore call fails, with an error other than a lost buffer.
  platform::dsound_test::FailCall("Restore", DSERR_OUTOFMEMORY, 1, 1);
  EXPECT_EQ(sound.PlayBuffer(false), DSERR_OUTOFMEMORY) << "other errors return at once";
  platform::dsound_test::Reset();
  EXPECT_EQ(sound.PlayBuffer(false), S_OK) << "restored and refilled";
}

}  // namespace
