// DirectSound on the null output: Windows' refusals, cursors on the test clock, the tap, locks
// across the wrap, status bits, deferred 3D settings, lost buffers and buffers outliving the device.
#include <dsound.h>

#include <gtest/gtest.h>
#include <lumivale/dsound_test.h>
#include <lumivale/testhooks.h>

#include <cstring>
#include <vector>

namespace {

class DirectSoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::dsound_test::Reset();
    platform::SetTestMonotonic(1000000000ull);
    ASSERT_EQ(DirectSoundCreate8(nullptr, &ds_, nullptr), DS_OK);
    ASSERT_EQ(ds_->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
  }
  void TearDown() override {
    if (ds_) ds_->Release();
    platform::dsound_test::Reset();
    platform::ClearTestClock();
  }
  void Advance(uint64_t ms) {
    now_ += ms * 1000000ull;
    platform::SetTestMonotonic(now_);
  }

  static WAVEFORMATEX Format(WORD channels, DWORD rate, WORD bits = 16) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    f.nBlockAlign = WORD(channels * bits / 8);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    return f;
  }

  HRESULT Create(DWORD flags, DWORD bytes, WAVEFORMATEX* format, IDirectSoundBuffer** out) {
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = flags;
    desc.dwBufferBytes = bytes;
    desc.lpwfxFormat = format;
    return ds_->CreateSoundBuffer(&desc, out, nullptr);
  }

  IDirectSound8* ds_ = nullptr;
  uint64_t now_ = 1000000000ull;
};

TEST(DirectSoundLayout, StructureSizesAreThoseOfWindows) {
  EXPECT_EQ(sizeof(DSCAPS), 96u);
  EXPECT_EQ(sizeof(DSBCAPS), 20u);
  EXPECT_EQ(sizeof(DSBUFFERDESC), 40u);
  EXPECT_EQ(sizeof(DS3DLISTENER), 64u);
  EXPECT_EQ(sizeof(DS3DBUFFER), 64u);
  EXPECT_EQ(sizeof(WAVEFORMATEX), 18u);
}

TEST_F(DirectSoundTest, RefusesWhatWindowsRefuses) {
  WAVEFORMATEX mono = Format(1, 22050);
  WAVEFORMATEX stereo = Format(2, 22050);
  WAVEFORMATEX adpcm = Format(1, 22050);
  adpcm.wFormatTag = 2;
  WAVEFORMATEX tooFast = Format(1, 200001);
  struct Case {
    const char* what;
    DWORD flags;
    DWORD bytes;
    WAVEFORMATEX* format;
    HRESULT expected;
  } cases[] = {
      {"3 bytes", DSBCAPS_CTRLVOLUME, 3, &mono, DSERR_INVALIDPARAM},
      {"too large", DSBCAPS_CTRLVOLUME, 0x10000000, &mono, DSERR_INVALIDPARAM},
      {"no format", DSBCAPS_CTRLVOLUME, 4096, nullptr, DSERR_INVALIDPARAM},
      {"not PCM", DSBCAPS_CTRLVOLUME, 4096, &adpcm, DSERR_BADFORMAT},
      {"rate above 200000", DSBCAPS_CTRLVOLUME, 4096, &tooFast, DSERR_BADFORMAT},
      {"stereo 3D", DSBCAPS_CTRL3D, 4096, &stereo, DSERR_INVALIDPARAM},
      {"primary with a size", DSBCAPS_PRIMARYBUFFER, 4096, nullptr, DSERR_INVALIDPARAM},
      {"smallest", DSBCAPS_CTRLVOLUME, 4, &mono, DS_OK},
  };
  for (const Case& c : cases) {
    IDirectSoundBuffer* buffer = nullptr;
    EXPECT_EQ(Create(c.flags, c.bytes, c.format, &buffer), c.expected) << c.what;
    if (buffer) buffer->Release();
  }

  IDirectSoundBuffer* buffer = nullptr;
  ASSERT_EQ(Create(DSBCAPS_CTRLVOLUME, 4096, &mono, &buffer), DS_OK);
  EXPECT_EQ(buffer->SetVolume(-10001), DSERR_INVALIDPARAM);
  EXPECT_EQ(buffer->SetVolume(1), DSERR_INVALIDPARAM);
  EXPECT_EQ(buffer->SetVolume(-10000), DS_OK);
  EXPECT_EQ(buffer->SetFrequency(44100), DSERR_CONTROLUNAVAIL);
  IDirectSound3DBuffer* b3d = nullptr;
  EXPECT_EQ(buffer->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&b3d)), E_NOINTERFACE);
  buffer->Release();

  ASSERT_EQ(Create(DSBCAPS_CTRLFREQUENCY, 4096, &mono, &buffer), DS_OK);
  EXPECT_EQ(buffer->SetFrequency(99), DSERR_INVALIDPARAM);
  EXPECT_EQ(buffer->SetFrequency(200001), DSERR_INVALIDPARAM);
  EXPECT_EQ(buffer->SetFrequency(100), DS_OK);
  EXPECT_EQ(buffer->SetFrequency(0), DS_OK);
  DWORD hz = 0;
  buffer->GetFrequency(&hz);
  EXPECT_EQ(hz, 22050u) << "0 is the original rate";
  EXPECT_EQ(buffer->SetVolume(0), DSERR_CONTROLUNAVAIL);
  buffer->Release();
}

TEST_F(DirectSoundTest, ListenerRefusesBadFactorsAndDefersUntilCommit) {
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME;
  IDirectSoundBuffer* primary = nullptr;
  ASSERT_EQ(ds_->CreateSoundBuffer(&desc, &primary, nullptr), DS_OK);
  IDirectSound3DListener* listener = nullptr;
  ASSERT_EQ(primary->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(&listener)), DS_OK);
  EXPECT_EQ(listener->SetRolloffFactor(10.5f, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
  EXPECT_EQ(listener->SetRolloffFactor(-0.1f, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
  EXPECT_EQ(listener->SetDistanceFactor(0.0f, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
  EXPECT_EQ(listener->SetDistanceFactor(1.0f / 0.0f, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
  EXPECT_EQ(listener->SetDistanceFactor(0.5f, DS3D_DEFERRED), DS_OK);
  float factor = 0.0f;
  listener->GetDistanceFactor(&factor);
  EXPECT_FLOAT_EQ(factor, 0.5f) << "a deferred value reads back at once";
  EXPECT_EQ(listener->CommitDeferredSettings(), DS_OK);
  listener->GetDistanceFactor(&factor);
  EXPECT_FLOAT_EQ(factor, 0.5f);
  listener->Release();
  primary->Release();
}

TEST_F(DirectSoundTest, PlayingCursorFollowsTheClockAndTheTapSeesEveryByte) {
  WAVEFORMATEX mono = Format(1, 1000);  // 2000 bytes a second
  IDirectSoundBuffer* buffer = nullptr;
  ASSERT_EQ(Create(DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2, 400, &mono, &buffer), DS_OK);
  void* p1 = nullptr;
  DWORD n1 = 0;
  ASSERT_EQ(buffer->Lock(0, 400, &p1, &n1, nullptr, nullptr, 0), DS_OK);
  for (DWORD i = 0; i < n1; ++i) static_cast<BYTE*>(p1)[i] = BYTE(i);
  buffer->Unlock(p1, n1, nullptr, 0);

  std::vector<BYTE> heard;
  platform::dsound_test::SetTap([&](IDirectSoundBuffer* b, const BYTE* bytes, DWORD count) {
    if (b == buffer) heard.insert(heard.end(), bytes, bytes + count);
  });
  ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
  Advance(50);  // 100 bytes
  DWORD play = 0;
  DWORD write = 0;
  buffer->GetCurrentPosition(&play, &write);
  EXPECT_EQ(play, 100u);
  DWORD status = 0;
  buffer->GetStatus(&status);
  EXPECT_EQ(status, DWORD(DSBSTATUS_PLAYING | DSBSTATUS_LOCSOFTWARE));
  Advance(500);  // past the end of a single play
  buffer->GetStatus(&status);
  EXPECT_EQ(status, 0u);
  ASSERT_EQ(heard.size(), 400u);
  for (size_t i = 0; i < heard.size(); ++i) ASSERT_EQ(heard[i], BYTE(i));

  heard.clear();
  buffer->SetCurrentPosition(300);
  ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  Advance(100);  // 200 bytes: 300..399, then 0..99
  buffer->GetStatus(&status);
  EXPECT_EQ(status, DWORD(DSBSTATUS_PLAYING | DSBSTATUS_LOOPING | DSBSTATUS_LOCSOFTWARE));
  buffer->GetCurrentPosition(&play, nullptr);
  EXPECT_EQ(play, 100u);
  ASSERT_EQ(heard.size(), 200u);
  EXPECT_EQ(heard[0], BYTE(300 & 0xFF));
  EXPECT_EQ(heard[100], 0);
  buffer->Stop();
  buffer->Release();
}

TEST_F(DirectSoundTest, LockAcrossTheEndGivesTwoRegions) {
  WAVEFORMATEX mono = Format(1, 8000);
  IDirectSoundBuffer* buffer = nullptr;
  ASSERT_EQ(Create(DSBCAPS_CTRLVOLUME, 1000, &mono, &buffer), DS_OK);
  void* p1 = nullptr;
  void* p2 = nullptr;
  DWORD n1 = 0;
  DWORD n2 = 0;
  ASSERT_EQ(buffer->Lock(900, 300, &p1, &n1, &p2, &n2, 0), DS_OK);
  EXPECT_EQ(n1, 100u);
  EXPECT_EQ(n2, 200u);
  EXPECT_EQ(static_cast<BYTE*>(p1) - static_cast<BYTE*>(p2), 900);
  buffer->Unlock(p1, n1, p2, n2);
  EXPECT_EQ(buffer->Lock(1000, 10, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
  EXPECT_EQ(buffer->Lock(0, 1001, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
  buffer->Release();
}

TEST_F(DirectSoundTest, LostBufferRefusesUntilRestoredAndOrphansAnswerNoDriver) {
  WAVEFORMATEX mono = Format(1, 8000);
  IDirectSoundBuffer* buffer = nullptr;
  ASSERT_EQ(Create(DSBCAPS_CTRLVOLUME, 1000, &mono, &buffer), DS_OK);
  platform::dsound_test::LoseBuffer(buffer);
  DWORD status = 0;
  buffer->GetStatus(&status);
  EXPECT_TRUE(status & DSBSTATUS_BUFFERLOST);
  EXPECT_EQ(buffer->Play(0, 0, 0), DSERR_BUFFERLOST);
  EXPECT_EQ(buffer->Restore(), DS_OK);
  EXPECT_EQ(buffer->Play(0, 0, 0), DS_OK);

  ds_->Release();
  ds_ = nullptr;
  EXPECT_EQ(buffer->Play(0, 0, 0), DSERR_NODRIVER);
  EXPECT_EQ(buffer->GetStatus(&status), DSERR_NODRIVER);
  buffer->Release();
}

// The getters of 3D settings on a device that went answer DSERR_NODRIVER and write nothing.
TEST_F(DirectSoundTest, OrphanedThreeDGettersAnswerNoDriverAndLeaveTheirOutputs) {
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
  IDirectSoundBuffer* primary = nullptr;
  ASSERT_EQ(ds_->CreateSoundBuffer(&desc, &primary, nullptr), DS_OK);
  IDirectSound3DListener* listener = nullptr;
  ASSERT_EQ(primary->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(&listener)), DS_OK);
  WAVEFORMATEX mono = Format(1, 8000);
  IDirectSoundBuffer* buffer = nullptr;
  ASSERT_EQ(Create(DSBCAPS_CTRL3D, 1000, &mono, &buffer), DS_OK);
  IDirectSound3DBuffer* b3d = nullptr;
  ASSERT_EQ(buffer->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&b3d)), DS_OK);
  ASSERT_EQ(b3d->SetMaxDistance(50.0f, DS3D_IMMEDIATE), DS_OK);
  float distance = 0.0f;
  EXPECT_EQ(b3d->GetMaxDistance(&distance), DS_OK);
  EXPECT_FLOAT_EQ(distance, 50.0f);
  EXPECT_EQ(b3d->GetMaxDistance(nullptr), DSERR_INVALIDPARAM);

  ds_->Release();
  ds_ = nullptr;
  distance = -1.0f;
  EXPECT_EQ(b3d->GetMaxDistance(&distance), DSERR_NODRIVER);
  EXPECT_EQ(distance, -1.0f);
  DWORD inside = 7, outside = 7;
  EXPECT_EQ(b3d->GetConeAngles(&inside, &outside), DSERR_NODRIVER);
  EXPECT_EQ(inside + outside, 14u);
  float factor = -1.0f;
  EXPECT_EQ(listener->GetDopplerFactor(&factor), DSERR_NODRIVER);
  EXPECT_EQ(factor, -1.0f);
  D3DVECTOR front = {9.0f, 9.0f, 9.0f}, top = front;
  EXPECT_EQ(listener->GetOrientation(&front, &top), DSERR_NODRIVER);
  EXPECT_EQ(front.x + top.z, 18.0f);
  EXPECT_EQ(b3d->SetMode(DS3DMODE_HEADRELATIVE, DS3D_IMMEDIATE), DSERR_NODRIVER);
  b3d->Release();
  buffer->Release();
  listener->Release();
  primary->Release();
}

TEST_F(DirectSoundTest, ScriptedFailuresCountCallsAndFlags) {
  platform::dsound_test::FailCall("CreateSoundBuffer", DSERR_CONTROLUNAVAIL, 1, 1, 0x91);
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = 0x11;
  IDirectSoundBuffer* primary = nullptr;
  EXPECT_EQ(ds_->CreateSoundBuffer(&desc, &primary, nullptr), DS_OK) << "other flags pass";
  primary->Release();
  desc.dwFlags = 0x91;
  EXPECT_EQ(ds_->CreateSoundBuffer(&desc, &primary, nullptr), DSERR_CONTROLUNAVAIL);
  EXPECT_EQ(ds_->CreateSoundBuffer(&desc, &primary, nullptr), DS_OK) << "once only";
  primary->Release();

  platform::dsound_test::FailCreate(DSERR_NODRIVER);
  IDirectSound8* other = nullptr;
  EXPECT_EQ(DirectSoundCreate8(nullptr, &other, nullptr), DSERR_NODRIVER);
  EXPECT_EQ(other, nullptr);
}

TEST_F(DirectSoundTest, EnumerationStartsWithThePrimaryDriver) {
  std::vector<std::string> names;
  DirectSoundEnumerateA(
      [](GUID*, LPCSTR description, LPCSTR, LPVOID context) -> BOOL {
        static_cast<std::vector<std::string>*>(context)->push_back(description);
        return TRUE;
      },
      &names);
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names[0], "Primary Sound Driver");
}

}  // namespace
