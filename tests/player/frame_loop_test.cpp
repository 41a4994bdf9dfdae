// End to end: a screensaver application whose sounds set-up adds a generated Ogg track runs the real
// frame loop (testing mode) on the test clock; the track is heard looped, the sound lines reach the
// log, and the process is left with the threads it had before the sounds started.
#include "player/ScreensaverApp.h"
#include "tests/engine/sound/sound_fixtures.h"
#include "support/app_device.h"
#include "tests/support/log_mark.h"
#include "tests/support/test_env.h"

#include "engine/sound/MusicPlayer.h"
#include "engine/sound/SoundRead.h"

#include <lumivale/dsound_test.h>
#include <lumivale/testhooks.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

WORD GetTranslationResourceId() { return 111; }

namespace {

int ThreadCount() {
  int count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.';
    closedir(tasks);
  }
  return count;
}

class MusicApp : public CScreensaverApp {
public:
  explicit MusicApp(const std::string& track) : CScreensaverApp("x /TESTINGMODE=1,2,1"), m_track(track) {
    m_Tuning.LoadDefaults();
    SetDefaultSettings();
  }
  HRESULT LoadScene() override { return S_OK; }
  void ReleaseSceneObjects() override {}
  void RenderScene() override {}
  void InitSounds() override {
    threadsBefore = ThreadCount();
    CScreensaverApp::InitSounds();
    m_pMusicPlayer->AddTrack(m_track.c_str(), 1, 0, 100);
    m_pMusicPlayer->Play(true, false);
  }
  // Each frame (1/25 s of the testing-mode clock) stands for 40 ms of a device playing all along;
  // the stream's threads get real time to keep up.
  void OnFrameRendered() override {
    std::this_thread::sleep_for(std::chrono::milliseconds(12));
    m_nowNs += 40 * 1000000ull;
    platform::SetTestMonotonic(m_nowNs);
  }

  int threadsBefore = -1;
  uint64_t m_nowNs = 5000000000ull;

private:
  std::string m_track;
};

TEST(FrameLoopTest, MusicLoopsThroughTheRunAndItsThreadsEndWithIt) {
  std::string folder = testenv::Home() + "/loopXXXXXX";
  ASSERT_NE(mkdtemp(&folder[0]), nullptr);
  ASSERT_EQ(chdir(folder.c_str()), 0);
  const std::string track =
      soundfix::WriteEncoded(folder + "/tone.ogg", "ogg", soundfix::Tone(440.0, 0.3, 44100, 2), 44100, 2);
  ASSERT_FALSE(track.empty());
  COggSoundRead reader;
  ASSERT_EQ(reader.Open(0, track.c_str()), S_OK);
  std::vector<BYTE> pcm(reader.GetSize());
  UINT read = 0;
  reader.Read(UINT(pcm.size()), pcm.data(), &read);
  pcm.resize(read);
  ASSERT_GT(pcm.size(), 0u);

  std::mutex heardLock;
  std::vector<BYTE> heard;
  platform::dsound_test::SetTap([&](IDirectSoundBuffer*, const BYTE* bytes, DWORD count) {
    std::lock_guard<std::mutex> guard(heardLock);
    heard.insert(heard.end(), bytes, bytes + count);
  });

  testlog::LogMark mark;
  MusicApp app(track);
  platform::SetTestMonotonic(app.m_nowNs);
  AttachDevice(app, 320, 240, true);
  ASSERT_EQ(app.InitDeviceObjects(), 0);
  EXPECT_EQ(app.Run(), 0);
  platform::dsound_test::SetTap(nullptr);

  // A joined thread may still be leaving the kernel for a moment after its handle was signalled.
  for (int i = 0; i < 100 && ThreadCount() > app.threadsBefore; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(ThreadCount(), app.threadsBefore) << "every sound thread was joined";
  const std::string log = mark.Since();
  if (::testing::Test::HasFailure() || std::getenv("SHOW_LOG")) std::cerr << log;
  for (const char* line : {"Sound initialization...", " Sound device parameters:", "Sound initialization completed",
                           "Releasing DirectSound", " Release g_pDS\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
  std::lock_guard<std::mutex> guard(heardLock);
  ASSERT_GE(heard.size(), pcm.size() * 2) << "the track was heard at least twice";
  for (size_t i = 0; i < pcm.size() * 2; ++i) ASSERT_EQ(heard[i], pcm[i % pcm.size()]) << "byte " << i;
  platform::ClearTestClock();
}

}  // namespace
