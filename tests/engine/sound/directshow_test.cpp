// DirectShow playback through the libsndfile graph on the null output and the test clock.
#include "engine/sound/DirectShowObject.h"

#include "engine/core/Log.h"
#include "engine/sound/DirectSound.h"

#include <gtest/gtest.h>
#include <lumivale/dsound_test.h>
#include <lumivale/testhooks.h>

#include "engine/sound/sound_fixtures.h"
#include "support/test_env.h"
#include "support/log_mark.h"

#include <atomic>
#include <chrono>
#include <sys/stat.h>
#include <thread>

namespace {

using testlog::LogHas;

class DirectShowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetTestMonotonic(now_);
    ASSERT_EQ(InitDirectSound(nullptr), S_OK);  // COM for the graph
  }
  void TearDown() override {
    ReleaseDirectSound();
    platform::dsound_test::Reset();
    platform::ClearTestClock();
  }
  // Clock steps of 20 ms with real time for the graph's thread (it pumps every 10 ms).
  void Run(uint64_t ms) {
    for (uint64_t t = 0; t < ms; t += 20) {
      std::this_thread::sleep_for(std::chrono::milliseconds(12));
      now_ += 20 * 1000000ull;
      platform::SetTestMonotonic(now_);
    }
  }
  bool RunUntilStopped(DirectShowObject& graph, uint64_t limitMs) {
    for (uint64_t t = 0; t < limitMs && graph.IsPlaying(); t += 20) Run(20);
    return !graph.IsPlaying();
  }
  std::string File(const std::string& name, const std::string& format, double seconds) {
    return soundfix::WriteEncoded(testenv::Home() + "/" + name, format, soundfix::Tone(440, seconds, 22050, 1), 22050,
                                  1);
  }

  uint64_t now_ = 2000000000ull;
};

TEST_F(DirectShowTest, PlayableFormatsPlayOnceAndRewind) {
  const std::pair<const char*, const char*> files[] = {
      {"a.wav", "wav"}, {"a.flac", "flac"}, {"a.mp3", "mp3"}, {"a.ogg", "ogg"}, {"B.OGG", "ogg"}, {"a.aiff", "aiff"}};
  for (auto f : files) {
    const std::string path = File(f.first, f.second, 0.3);
    ASSERT_FALSE(path.empty()) << f.first;
    DirectShowObject graph;
    ASSERT_TRUE(graph.Init());
    ASSERT_TRUE(graph.RenderFile(path.c_str())) << f.first;
    EXPECT_NEAR(graph.GetLength(), 0.3f, 0.06f) << f.first;
    ASSERT_TRUE(graph.Play(false));
    EXPECT_TRUE(RunUntilStopped(graph, 5000)) << f.first;
    EXPECT_EQ(graph.GetState(), 1) << f.first;
    EXPECT_EQ(graph.GetPosition(), 0.0f) << f.first;
  }
}

TEST_F(DirectShowTest, LoopedPlayGoesRoundAtEachEnd) {
  DirectShowObject graph;
  ASSERT_TRUE(graph.Init());
  ASSERT_TRUE(graph.RenderFile(File("loop.flac", "flac", 0.2).c_str()));
  ASSERT_TRUE(graph.Play(true));
  Run(1000);
  EXPECT_TRUE(graph.IsPlaying());
  EXPECT_EQ(graph.GetState(), 2);
  EXPECT_LT(graph.GetPosition(), 0.21f);
}

TEST_F(DirectShowTest, RefusedEntriesAreLoggedAndDropped) {
  const std::string home = testenv::Home() + "/";
  struct Case {
    const char* what;
    std::string path;
    const char* line;
  } cases[] = {
      {"playlist text", soundfix::WriteBytes(home + "list.pls", "[playlist]\nFile1=a.mp3\n"),
       "m_pGraphBuilder->RenderFile FAILED: 80040265\n"},
      {"MIDI", soundfix::WriteBytes(home + "a.mid", std::string("MThd\0\0\0\x06\0\0\0\x01\0\x60", 14)),
       "m_pGraphBuilder->RenderFile FAILED: 80040265\n"},
      {"WMA", soundfix::WriteBytes(home + "a.wma", std::string("\x30\x26\xB2\x75\x8E\x66\xCF\x11", 8) + std::string(200, 'w')),
       "m_pGraphBuilder->RenderFile FAILED: 80040265\n"},
      {"empty", soundfix::WriteBytes(home + "empty.mp3", ""), "m_pGraphBuilder->RenderFile FAILED: 80040265\n"},
      {"missing", home + "gone.mp3", "m_pGraphBuilder->RenderFile FAILED: 80070002\n"},
  };
  for (const Case& c : cases) {
    DirectShowObject graph;
    ASSERT_TRUE(graph.Init());
    EXPECT_FALSE(graph.RenderFile(c.path.c_str())) << c.what;
    EXPECT_TRUE(LogHas(c.line)) << c.what;
  }
}

TEST_F(DirectShowTest, TruncatedFilesPlayWhatTheyHoldAndComplete) {
  for (const char* format : {"flac", "mp3"}) {
    const std::string whole = File(std::string("whole.") + format, format, 1.0);
    const std::string bytes = soundfix::ReadBytes(whole);
    const std::string cut =
        soundfix::WriteBytes(testenv::Home() + "/cut." + format, bytes.substr(0, bytes.size() / 2));
    DirectShowObject graph;
    ASSERT_TRUE(graph.Init());
    if (!graph.RenderFile(cut.c_str())) continue;  // refused outright is fine too
    ASSERT_TRUE(graph.Play(false));
    EXPECT_TRUE(RunUntilStopped(graph, 5000)) << format;
  }
}

TEST_F(DirectShowTest, PlayWhilePlayingRestartsAndDestructionEndsTheWait) {
  auto* graph = new DirectShowObject;
  ASSERT_TRUE(graph->Init());
  ASSERT_TRUE(graph->RenderFile(File("restart.wav", "wav", 2.0).c_str()));
  ASSERT_TRUE(graph->Play(true));
  Run(400);
  EXPECT_GT(graph->GetPosition(), 0.2f);
  ASSERT_TRUE(graph->Play(true));
  EXPECT_LT(graph->GetPosition(), 0.05f);
  const auto start = std::chrono::steady_clock::now();
  delete graph;  // the completion thread is waiting for the end of the stream
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

TEST_F(DirectShowTest, VolumeAndMute) {
  DirectShowObject graph;
  ASSERT_TRUE(graph.Init());
  ASSERT_TRUE(graph.RenderFile(File("vol.wav", "wav", 0.5).c_str()));
  ASSERT_TRUE(graph.SetVolume(50));
  EXPECT_EQ(graph.GetVolume(), 50);
  graph.ToggleMute();
  EXPECT_EQ(graph.GetVolume(), 0);
  graph.SetVolume(30);
  EXPECT_EQ(graph.GetVolume(), 0) << "stored only while muted";
  graph.ToggleMute();
  EXPECT_EQ(graph.GetVolume(), 30);
}

// A buffer that refuses Lock used to make the decoding thread spin with the graph's lock held, so
// every call of the main thread on the track blocked. Now the graph stops filling: a buffer that
// refuses writes ends the track where what it holds ends, and a lost buffer is restored and the
// track heard again from where it was.
TEST_F(DirectShowTest, ABufferThatRefusesLockNeverHoldsTheTrack) {
  {
    DirectShowObject graph;
    ASSERT_TRUE(graph.Init());
    ASSERT_TRUE(graph.RenderFile(File("refused.wav", "wav", 3.0).c_str()));
    platform::dsound_test::FailCall("Lock", DSERR_INVALIDCALL, 1, -1);
    {
      soundfix::Watchdog watchdog(10.0, "a main-thread call on the track blocked");
      ASSERT_TRUE(graph.Play(false));
      Run(100);
      EXPECT_TRUE(graph.SetVolume(40));
      graph.ToggleMute();
      graph.ToggleMute();
      graph.GetPosition();
      EXPECT_TRUE(RunUntilStopped(graph, 2000)) << "nothing can be written: the track ends";
      EXPECT_TRUE(graph.Stop());
    }
    platform::dsound_test::Reset();
  }
  {
    DirectShowObject graph;
    ASSERT_TRUE(graph.Init());
    ASSERT_TRUE(graph.RenderFile(File("lost.wav", "wav", 1.0).c_str()));
    std::atomic<IDirectSoundBuffer*> buffer{nullptr};
    std::atomic<size_t> heard{0};
    platform::dsound_test::SetTap([&](IDirectSoundBuffer* b, const BYTE*, DWORD count) {
      buffer = b;
      heard += count;
    });
    soundfix::Watchdog watchdog(10.0, "a main-thread call on the track blocked");
    ASSERT_TRUE(graph.Play(false));
    Run(300);
    ASSERT_NE(buffer.load(), nullptr);
    platform::dsound_test::LoseBuffer(buffer);
    const size_t beforeLoss = heard;
    graph.SetVolume(80);
    EXPECT_TRUE(RunUntilStopped(graph, 3000)) << "restored, the track plays on to its end";
    EXPECT_GT(heard.load(), beforeLoss + 22050) << "heard again after the loss";
    platform::dsound_test::SetTap(nullptr);
  }
}

// A name longer than 260 bytes (here 150 Cyrillic letters of two bytes each in folders of the
// test home) plays, as the same name does as Ogg: the wide name is sized by what the conversion
// counts, in the player's code page (1252: a character per byte) and in UTF-8 (a character per
// letter). A name that is no text in the code page is refused with its line.
TEST_F(DirectShowTest, LongNonAsciiNamesAreCountedInCharacters) {
  std::string folder, file;
  for (int i = 0; i < 100; ++i) folder += "\xD0\xB6";  // ж
  for (int i = 0; i < 50; ++i) file += "\xD1\x8F";     // я
  const std::string dir = testenv::Home() + "/" + folder;
  ASSERT_TRUE(mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST);
  const std::string path = File(folder + "/" + file + ".wav", "wav", 0.3);
  ASSERT_GT(path.size(), 300u);
  for (unsigned codePage : {1252u, 65001u}) {
    SCOPED_TRACE(codePage);
    platform::SetAnsiCodePage(codePage);
    DirectShowObject graph;
    ASSERT_TRUE(graph.Init());
    EXPECT_TRUE(graph.RenderFile(path.c_str()));
    EXPECT_TRUE(graph.Play(false));
    EXPECT_TRUE(RunUntilStopped(graph, 3000));
  }
  DirectShowObject broken;
  ASSERT_TRUE(broken.Init());
  const std::string bad = testenv::Home() + "/bad\xFF\xFEname.wav";
  EXPECT_FALSE(broken.RenderFile(bad.c_str()));
  EXPECT_TRUE(LogHas("MultiByteToWideChar FAILED: 459 (" + bad + ")\n"));
  platform::SetAnsiCodePage(1252);
}

}  // namespace
