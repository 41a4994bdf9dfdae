// The scene's sounds on the null sound output: the music list from the playlist or the built-in track,
// the rolloff factor, and the music volume of the start-up ramp.
#include "tests/player/scene/scene_test_util.h"

#include "support/log_mark.h"

#include "engine/core/SystemHelpers.h"
#include "engine/sound/DirectSound.h"
#include "engine/sound/MusicPlayer.h"
#include "engine/sound/SoundObject.h"
#include "engine/scene/Object.h"

#include <lumivale/dsound_test.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>

using namespace scenetest;
using testlog::CountOf;
using testlog::LogMark;

namespace {

const std::string kProduct = "Software\\Quenvardis\\Lumivale 3D Screensaver";

class SceneSound : public ::testing::Test {
protected:
  void SetUp() override {
    UseTestClock();
    platform::dsound_test::Reset();
    // A second of noise as Ogg Vorbis, made as a user would make one.
    ogg_ = folder_.Path().string() + "/tone.ogg";
    const std::string wav = folder_.Path().string() + "/tone.wav";
    ASSERT_EQ(std::system(("sox -n -r 22050 -c 1 -b 16 -e signed-integer '" + wav + "' synth 1 sine 440 2>/dev/null").c_str()), 0);
    wav_ = wav;
    ASSERT_EQ(std::system(("oggenc -Q -o '" + ogg_ + "' '" + wav + "'").c_str()), 0);
    fs::copy_file(ogg_, folder_.Path() / "music01.ogg");
  }
  void TearDown() override {
    if (app_) app_->DestroyDeviceObjects();
    app_.reset();
    RegRemoveValue(HKEY_LOCAL_MACHINE, kProduct, "PlayList", true);
  }

  TestLumivale& App(int usePlaylist, int disableMusic) {
    if (app_) app_->DestroyDeviceObjects();  // what the player does before it deletes the application
    app_.reset(new TestLumivale());
    AttachDevice(*app_, 320, 240, true);
    app_->m_Tuning.SetChangeHandler(app_.get());
    app_->SetIntSetting("DisableSound", 0);
    app_->SetIntSetting("DisableMusic", disableMusic);
    app_->SetIntSetting("UsePlaylist", usePlaylist);
    app_->SetIntSetting("MusicVolumePercentage", 80);
    return *app_;
  }

  InputFolder folder_;
  std::string ogg_;
  std::string wav_;
  std::unique_ptr<TestLumivale> app_;
};

}  // namespace

TEST_F(SceneSound, TheTrackListComesFromThePlaylistOrTheBuiltInTrack) {
  // Upper-case "OGG" is not streamed as Ogg Vorbis: it goes to DirectShow.
  const std::string upper = folder_.Path().string() + "/first.OGG";
  fs::copy_file(ogg_, upper);
  const std::string playlist = platform::ToWindowsPath(upper) + "\n" + platform::ToWindowsPath(ogg_) + "\n" +
                               platform::ToWindowsPath(folder_.Path().string() + "/missing.ogg") + "\n";
  ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, kProduct, "PlayList", playlist, true), S_OK);

  TestLumivale& listed = App(1, 0);
  listed.InitSounds();
  ASSERT_TRUE(listed.m_bMusicReady);
  ASSERT_EQ(listed.m_pMusicPlayer->m_Tracks.size(), 2u);
  const MusicTrack* first = listed.m_pMusicPlayer->m_Tracks[0];
  const MusicTrack* second = listed.m_pMusicPlayer->m_Tracks[1];
  EXPECT_NE(first->m_pDirectShowObject, nullptr);
  EXPECT_NE(second->m_pOggStream, nullptr);
  for (const MusicTrack* track : {first, second}) {
    EXPECT_EQ(track->m_nRangeLow, 0);
    EXPECT_EQ(track->m_nRangeHigh, 100);
  }

  // The built-in track is a resource of the player; here it is found in the current folder.
  const fs::path previous = fs::current_path();
  fs::current_path(folder_.Path());
  TestLumivale& builtIn = App(0, 0);
  builtIn.InitSounds();
  fs::current_path(previous);
  ASSERT_EQ(builtIn.m_pMusicPlayer->m_Tracks.size(), 1u);
  const MusicTrack* track = builtIn.m_pMusicPlayer->m_Tracks[0];
  EXPECT_NE(track->m_pOggStream, nullptr);
  EXPECT_EQ(track->m_nRangeLow, 0);
  EXPECT_EQ(track->m_nRangeHigh, 50) << "the built-in music plays at no more than half level";

  TestLumivale& quiet = App(1, 1);
  quiet.InitSounds();
  EXPECT_TRUE(!quiet.m_pMusicPlayer || quiet.m_pMusicPlayer->m_Tracks.empty());
}

TEST_F(SceneSound, RolloffIsAppliedAndARefusalLoggedWithTheValueKept) {
  TestLumivale& app = App(0, 0);
  app.InitSounds();
  ASSERT_TRUE(app.m_bSoundsReady);
  ASSERT_NE(g_pDSListener, nullptr);
  Change(app.m_Tuning, "Sounds.RolloffFactor", 2.5f);
  EXPECT_FLOAT_EQ(GetStoredRolloffFactor(), 2.5f);

  platform::dsound_test::FailCall("SetRolloffFactor", DSERR_INVALIDPARAM);  // named E_INVALIDARG
  const LogMark mark;
  Change(app.m_Tuning, "Sounds.RolloffFactor", 3.0f);
  EXPECT_EQ(CountOf(mark.Since(), "  SetRolloffFactor error: SetRolloffFactor returned E_INVALIDARG\n"), 1)
      << mark.Since();
  EXPECT_FLOAT_EQ(GetStoredRolloffFactor(), 3.0f);
}

TEST_F(SceneSound, MusicStartsOnTheFirstFrameAndRampsWithTheFade) {
  TestLumivale& app = App(0, 0);
  app.InitSounds();
  app.m_StartupClock.SetTime(1.5f);
  app.UpdateFrame();
  EXPECT_FALSE(app.m_bMusicToStart);
  app.UpdateFrame();
  const int expected = int(80.0f * std::sin(0.5f * 1.5707964f));  // trunc(80 x 0.70710677)
  EXPECT_EQ(app.m_pMusicPlayer->m_nVolumeOn, unsigned(expected));
}

// The player links the sound library to the scene graph: a 3D sound attached to a node is wherever the
// node's world matrix puts it at each update, here a child of a moving node.
TEST_F(SceneSound, ASoundAttachedToANodeFollowsItsWorldPosition) {
  TestLumivale& app = App(0, 1);
  app.InitSounds();
  ASSERT_TRUE(app.m_bSoundsReady);
  Object carrier("carrier");
  Object speaker("speaker");
  carrier.AddChild(&speaker);
  speaker.SetLocalPosition(D3DXVECTOR3(1.0f, 0.0f, 0.0f));
  SoundObject sound;
  ASSERT_EQ(sound.Create(wav_.c_str(), 0, true, false), S_OK);
  sound.AttachToObject(&speaker);
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  for (const D3DXVECTOR3 place : {D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(5, 2, -3), D3DXVECTOR3(-4, 7, 9)}) {
    carrier.SetLocalPosition(place);
    carrier.UpdateWorldMatrix(identity);
    carrier.UpdateHierarchy();
    UpdateSoundObjects();
    const D3DXVECTOR3 expected = place + D3DXVECTOR3(1.0f, 0.0f, 0.0f);
    EXPECT_EQ(sound.GetPosition(), expected);
    D3DVECTOR heard{};
    ASSERT_EQ(sound.m_pDS3DBuffer->GetPosition(&heard), S_OK);
    EXPECT_EQ((std::array<float, 3>{heard.x, heard.y, heard.z}), (std::array<float, 3>{expected.x, expected.z, expected.y}))
        << "DirectSound's axes swap y and z";
  }
  sound.DetachObject();
  carrier.RemoveChild(&speaker);
}
