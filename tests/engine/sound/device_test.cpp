// The DirectSound device of the program: the volume conversion, the set-up and its log, the
// primary buffer's fall-back, the speaker sentences and the listener's axes.
#include "engine/sound/DirectSound.h"

#include "engine/core/Log.h"

#include <gtest/gtest.h>

#include <array>
#include <lumivale/dsound_test.h>
#include <lumivale/testhooks.h>

#include "platform/win32/system/answers.h"
#include "support/log_mark.h"

namespace {

using testlog::LogHas;

// The expected pairs fit attenuation = round(5000 × log10(volume / 100)): 50 gives −1505, 10 gives
// −5000 and 2 gives −8495, with 0 held at the −10000 floor. Going back, −9999 rounds up to volume
// 1, but −10000 gives 0, not 1.
TEST(VolumeConversion, OneConversionForEveryBackEnd) {
  const std::pair<int, int> toAttenuation[] = {{0, -10000}, {1, -10000}, {2, -8495},  {10, -5000},
                                               {50, -1505}, {99, -22},   {100, 0}};
  for (auto c : toAttenuation) EXPECT_EQ(VolumeToAttenuation(c.first), c.second) << c.first;
  const std::pair<int, int> toVolume[] = {{-10000, 0}, {-9999, 1}, {-5000, 10}, {-1505, 50}, {0, 100}};
  for (auto c : toVolume) EXPECT_EQ(AttenuationToVolume(c.first), c.second) << c.first;
}

class DeviceTest : public ::testing::Test {
 protected:
  // Each test releases the device and clears the fake's forced failures and the platform answers,
  // so no failure or speaker answer carries into the next test.
  void TearDown() override {
    ReleaseDirectSound();
    platform::dsound_test::Reset();
    platform::ClearAnswers();
  }
};

// The forced CreateSoundBuffer failure makes the primary buffer request with DSBCAPS_CTRLVOLUME
// fail. The set-up logs that refusal but still returns S_OK with the device, primary buffer and
// listener all made.
TEST_F(DeviceTest, SetUpLogsTheDeviceAndFallsBackWithoutPrimaryVolume) {
  platform::dsound_test::FailCall("CreateSoundBuffer", DSERR_CONTROLUNAVAIL, 1, 1, 0x91);
  // The speaker answer set here gives both sentences below: stereo speakers and an arc of 10
  // degrees.
  platform::SetAnswer("dsound.speaker_config", "0x000A0004");
  ASSERT_EQ(InitDirectSound(nullptr), S_OK);
  ASSERT_NE(g_pDS, nullptr);
  ASSERT_NE(g_pDSBPrimary, nullptr);
  ASSERT_NE(g_pDSListener, nullptr);
  EXPECT_TRUE(LogHas(" Sound device: Primary Sound Driver\n"));
  EXPECT_TRUE(LogHas(" Sound device parameters:\n"));
  EXPECT_TRUE(LogHas("  supports primary sound buffers with 16-bit samples\n"));
  EXPECT_FALSE(LogHas("  is being emulated through the waveform-audio functions\n"));
  EXPECT_TRUE(LogHas("  supports sample rates from 100 Hz to 200000 Hz\n"));
  EXPECT_TRUE(LogHas("  InitDirectSound error: CreateSoundBuffer with DSBCAPS_CTRLVOLUME returned DSERR_CONTROLUNAVAIL\n"));
  EXPECT_TRUE(LogHas("The audio is played through stereo speakers.\n"));
  EXPECT_TRUE(LogHas("The speakers are directed over an arc of 10 degrees.\n"));

  // Release has to come before the listener it was read from, and the listener before the device;
  // the positions found in the log check that order.
  ReleaseDirectSound();
  const std::string log = GetProgramLog()->GetText();
  const size_t primary = log.find(" Release g_pDSBPrimary\n");
  const size_t listener = log.find(" Release g_pDSListener\n");
  const size_t device = log.find(" Release g_pDS\n");
  ASSERT_NE(primary, std::string::npos);
  EXPECT_LT(primary, listener);
  EXPECT_LT(listener, device);
  EXPECT_EQ(g_pDS, nullptr);
}

// When the device cannot be made, the creation error is returned as is. The calls that need a
// device then fail or fall back rather than touch a null pointer.
TEST_F(DeviceTest, WithoutADeviceTheSetUpFailsAndLogs) {
  platform::dsound_test::FailCreate(DSERR_NODRIVER);
  EXPECT_EQ(InitDirectSound(nullptr), DSERR_NODRIVER);
  EXPECT_TRUE(LogHas("  InitDirectSound error: DirectSoundCreate8 returned DSERR_NODRIVER\n"));
  EXPECT_EQ(GetDirectSound(), nullptr);
  EXPECT_EQ(SetListener(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 1, 0)),
            E_FAIL);
  EXPECT_EQ(GetSoundDeviceSpeakerConfig(), "unknown speaker config");
}

// The speaker answer is read again on each call after set-up, so changing it between calls changes
// the sentence. 0x00140004 adds a 20-degree arc sentence, while 0x00070004 gives the stereo
// sentence with no arc sentence, and 9 gives the unknown text.
TEST_F(DeviceTest, SpeakerSentences) {
  ASSERT_EQ(InitDirectSound(nullptr), S_OK);
  const std::pair<const char*, const char*> cases[] = {
      {"0", "The audio is passed through directly, without being configured for speakers."},
      {"1", "The audio is played through headphones."},
      {"0x00140004", "The audio is played through stereo speakers.\nThe speakers are directed over an arc of 20 degrees."},
      {"0x00070004", "The audio is played through stereo speakers.\n"},
      {"7", "The audio is played through a speaker arrangement of seven surround speakers with a subwoofer."},
      {"9", "unknown speaker config"},
  };
  for (auto c : cases) {
    platform::SetAnswer("dsound.speaker_config", c.first);
    EXPECT_EQ(GetSoundDeviceSpeakerConfig(), c.second) << c.first;
  }
}

// The engine's y and z are swapped for the listener: position (1, 2, 3) becomes (1, 3, 2), front
// (0, 1, 0) becomes (0, 0, 1) and top (0, 0, 1) becomes (0, 1, 0). Doppler is set to 0, and the
// last position is kept in engine axes.
TEST_F(DeviceTest, ListenerTakesEngineAxesSwapped) {
  ASSERT_EQ(InitDirectSound(nullptr), S_OK);
  // A camera at (1, 2, 3) looking along engine +y with up +z.
  ASSERT_EQ(SetListener(D3DXVECTOR3(1, 2, 3), D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(0, 0, 1)), S_OK);
  DS3DLISTENER read{};
  read.dwSize = sizeof read;
  ASSERT_EQ(g_pDSListener->GetAllParameters(&read), DS_OK);
  EXPECT_EQ((std::array<float, 3>{read.vPosition.x, read.vPosition.y, read.vPosition.z}),
            (std::array<float, 3>{1, 3, 2}));
  EXPECT_EQ((std::array<float, 3>{read.vOrientFront.x, read.vOrientFront.y, read.vOrientFront.z}),
            (std::array<float, 3>{0, 0, 1}));
  EXPECT_EQ((std::array<float, 3>{read.vOrientTop.x, read.vOrientTop.y, read.vOrientTop.z}),
            (std::array<float, 3>{0, 1, 0}));
  EXPECT_EQ(read.flDopplerFactor, 0.0f);
  EXPECT_EQ(GetLastListenerPosition(), D3DXVECTOR3(1, 2, 3));
}

// The rolloff factor must survive SetListener, which runs each frame, so the value is read back
// from the listener itself after it.
TEST_F(DeviceTest, FactorsAreStoredAndRefusalsLogged) {
  ASSERT_EQ(InitDirectSound(nullptr), S_OK);
  EXPECT_EQ(SetRolloffFactor(2.0f), S_OK);
  EXPECT_EQ(SetDistanceFactor(0.5f), S_OK);
  EXPECT_FLOAT_EQ(GetDistanceFactor(), 0.5f);
  // The per-frame listener update keeps the factors set.
  SetListener(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 1, 0));
  float rolloff = 0.0f;
  g_pDSListener->GetRolloffFactor(&rolloff);
  EXPECT_FLOAT_EQ(rolloff, 2.0f);
  EXPECT_FLOAT_EQ(GetDistanceFactor(), 0.5f);
  // Two dummies at one position give an infinite factor, which the device refuses.
  EXPECT_EQ(SetDistanceFactor(1.0f / 0.0f), DSERR_INVALIDPARAM);
  EXPECT_TRUE(LogHas("  SetDistanceFactor error: SetDistanceFactor returned E_INVALIDARG\n"));
  // 11 is above the device's rolloff maximum of 10, so the device refuses it, yet the stored
  // factor still takes the new value.
  EXPECT_EQ(SetRolloffFactor(11.0f), DSERR_INVALIDPARAM);
  EXPECT_FLOAT_EQ(GetStoredRolloffFactor(), 11.0f) << "stored either way";
}

}  // namespace
