// DirectShow playback through the libsndfile graph on the null output and the test clock.
#include "engine/sound/DirectShowObject.h"

#include "engine/core/Log.h"
#include "engine/sound/DirectSound.h"

#include <gtest/gtest.h>
#include <lumivale/dsound_test.h>
#include <lumivale/testhooks.h>

#include "engine/sound/sound_fixtures.h"
#include "support/test_env.h"

#include <chrono>
#include <thread>

namespace {

bool LogHas(const std::string& text) { return GetProgramLog()->GetText().find(text) != std::string::npos; }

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

}  // namespace
