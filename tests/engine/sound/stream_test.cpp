// Streamed playback on the null output: the test clock moves the play cursor, the tap hears what
// it passes, the decoding and watcher threads run for real.
#include "engine/sound/OggStream.h"

#include "engine/core/Log.h"
#include "engine/sound/DirectSound.h"

#include <gtest/gtest.h>
#include <lumivale/dsound_test.h>
#include <lumivale/testhooks.h>

#include "engine/sound/sound_fixtures.h"
#include "support/test_env.h"
#include "support/log_mark.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

using testlog::LogHas;

class StreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetTestMonotonic(now_);
    ASSERT_EQ(InitDirectSound(nullptr), S_OK);
  }
  void TearDown() override {
    // The tap captures this fixture, so it is removed before the output is released and the hooks
    // are reset.
    platform::dsound_test::SetTap(nullptr);
    ReleaseDirectSound();
    platform::dsound_test::Reset();
    platform::ClearTestClock();
  }
  // Moves the clock in 20 ms steps, giving the threads real time to follow. The null output's
  // cursor moves when it is read: reading it each step stands for a device playing all along.
  void Run(uint64_t ms) {
    // Each 20 ms of test clock costs 5 ms of real sleep, so Run(1500) is 75 steps and about 375 ms
    // of real time.
    for (uint64_t t = 0; t < ms; t += 20) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      now_ += 20 * 1000000ull;
      platform::SetTestMonotonic(now_);
      if (listened_) listened_->GetAvailableSize();
    }
  }
  std::string Ogg(const char* name, double seconds, double hz = 440.0) {
    // Stereo 16-bit at 44100 Hz, 176400 bytes a second; the path is empty when libsndfile cannot
    // write Ogg Vorbis.
    return soundfix::WriteEncoded(testenv::Home() + "/" + name, "ogg", soundfix::Tone(hz, seconds, 44100, 2), 44100, 2);
  }
  // The PCM the reader decodes from `path`.
  std::vector<BYTE> Pcm(const std::string& path) {
    COggSoundRead reader;
    reader.Open(0, path.c_str());
    std::vector<BYTE> out(reader.GetSize());
    UINT read = 0;
    // Reads the whole track in one call, sized by GetSize; the vector then shrinks to what
    // arrived.
    reader.Read(UINT(out.size()), out.data(), &read);
    out.resize(read);
    return out;
  }
  void Listen(COggStream& stream) {
    listened_ = stream.GetStream();
    IDirectSoundBuffer* buffer = stream.GetStream()->m_pSoundBuffer;
    // Only writes through this stream's buffer are kept. heardLock_ guards heard_ because the tap
    // can run on the stream's own threads while the test reads it.
    platform::dsound_test::SetTap([this, buffer](IDirectSoundBuffer* b, const BYTE* bytes, DWORD count) {
      if (b != buffer) return;
      std::lock_guard<std::mutex> guard(heardLock_);
      heard_.insert(heard_.end(), bytes, bytes + count);
    });
  }
  std::vector<BYTE> Heard() {
    std::lock_guard<std::mutex> guard(heardLock_);
    return heard_;
  }

  uint64_t now_ = 3000000000ull;
  DirectSoundStream* listened_ = nullptr;
  std::mutex heardLock_;
  std::vector<BYTE> heard_;
};

TEST_F(StreamTest, RingSilenceAndFreeSpace) {
  DirectSoundStream ring;
  WAVEFORMATEX f{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
  ASSERT_TRUE(ring.Create(g_pDS, f));
  // The ring holds 3 s: 3 x 176400 = 529200 bytes.
  EXPECT_EQ(ring.GetBufferSize(), 529200u);
  EXPECT_EQ(ring.GetAvailableSize(), 529200u) << "write offset at the cursor: all free";
  ASSERT_TRUE(ring.AddSilence());
  // AddSilence queues 0.1 s, which is 17640 bytes.
  EXPECT_EQ(ring.GetQueuedSize(), 17640u);
  std::vector<BYTE> big(529200);
  // Four bytes, one frame, more than the free space is refused as a whole.
  EXPECT_FALSE(ring.AddSoundData(big.data(), 529200 - 17640 + 4));
  EXPECT_TRUE(LogHas("DirectSoundStream::AddSoundData: GetAvailableSize() < dwSize\n"));
  EXPECT_FALSE(ring.Stop()) << "not playing";
}

TEST_F(StreamTest, LoopedPlayRepeatsTheTrackWithoutAGap) {
  const std::string path = Ogg("loop.ogg", 0.3);
  const std::vector<BYTE> pcm = Pcm(path);
  // 0.3 s is 13230 frames, 52920 bytes, more than one 40960-byte chunk.
  ASSERT_GT(pcm.size(), 40960u);
  COggStream stream;
  listened_ = nullptr;
  ASSERT_TRUE(stream.Init());
  ASSERT_TRUE(stream.Open(path.c_str()));
  ASSERT_TRUE(stream.Play(true));
  Listen(stream);  // the ring is made by Play
  EXPECT_EQ(stream.GetState(), 4);
  Run(1500);
  const std::vector<BYTE> heard = Heard();
  // At least four passes through the track must be heard, each byte matching the PCM at its offset
  // modulo the track length, so no gap or repeat slips in where the track loops.
  ASSERT_GE(heard.size(), pcm.size() * 4);
  for (size_t i = 0; i < heard.size(); ++i)
    ASSERT_EQ(heard[i], pcm[i % pcm.size()]) << "byte " << i;
  EXPECT_TRUE(stream.IsPlaying());
}

TEST_F(StreamTest, SinglePlayEndsWithSilenceAndStops) {
  const std::string path = Ogg("short.ogg", 0.2);  // shorter than one chunk
  const std::vector<BYTE> pcm = Pcm(path);
  // 0.2 s is 8820 frames, 35280 bytes.
  ASSERT_LT(pcm.size(), 40960u);
  COggStream stream;
  ASSERT_TRUE(stream.Init());
  ASSERT_TRUE(stream.Open(path.c_str()));
  ASSERT_TRUE(stream.Play(false));
  Listen(stream);
  Run(1500);
  EXPECT_FALSE(stream.IsPlaying());
  EXPECT_EQ(stream.GetState(), 1);
  const std::vector<BYTE> heard = Heard();
  ASSERT_GE(heard.size(), pcm.size());
  EXPECT_EQ(std::memcmp(heard.data(), pcm.data(), pcm.size()), 0);
  for (size_t i = pcm.size(); i < heard.size(); ++i) ASSERT_EQ(heard[i], 0) << "silence after the track";
}

TEST_F(StreamTest, StreamedToneKeepsItsPitch) {
  const std::string path = Ogg("tone.ogg", 1.0, 440.0);
  COggStream stream;
  ASSERT_TRUE(stream.Init());
  ASSERT_TRUE(stream.Open(path.c_str()));
  ASSERT_TRUE(stream.Play(false));
  Listen(stream);
  // 600 ms of clock gives about 0.6 s of stereo; PeakFrequency searches 300 to 600 Hz on the left
  // channel and must land exactly on 440.
  Run(600);
  std::vector<BYTE> heard = Heard();
  std::vector<int16_t> samples(heard.size() / 2);
  std::memcpy(samples.data(), heard.data(), samples.size() * 2);
  EXPECT_EQ(soundfix::PeakFrequency(samples, 44100, 2, 300, 600), 440.0);
}

TEST_F(StreamTest, StopWhileDrainingThenPlayStartsOver) {
  const std::string path = Ogg("drain.ogg", 0.2);
  COggStream stream;
  ASSERT_TRUE(stream.Init());
  ASSERT_TRUE(stream.Open(path.c_str()));
  ASSERT_TRUE(stream.Play(false));
  // Waits up to 200 x 5 ms = 1 s of real time, with the clock standing still, for the decoder to
  // reach the end of the short track.
  for (int i = 0; i < 200 && stream.GetState() != 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(stream.GetState(), 3) << "data ended, silence appended";
  EXPECT_TRUE(stream.Stop());
  EXPECT_EQ(stream.GetState(), 1);
  // After a Stop the next Play starts the track over, so the first 1000 bytes heard match the
  // start of the PCM.
  ASSERT_TRUE(stream.Play(false));
  Listen(stream);
  Run(100);
  const std::vector<BYTE> heard = Heard();
  const std::vector<BYTE> pcm = Pcm(path);
  ASSERT_GE(heard.size(), 1000u);
  EXPECT_EQ(std::memcmp(heard.data(), pcm.data(), 1000), 0);
}

TEST_F(StreamTest, TenFailedStepsStopTheStreamAndPlayRevivesIt) {
  const std::string path = Ogg("fail.ogg", 3.0);
  COggStream stream;
  ASSERT_TRUE(stream.Init());
  ASSERT_TRUE(stream.Open(path.c_str()));
  // The two pre-fill writes pass; every write of the decoding thread fails.
  platform::dsound_test::FailCall("Lock", DSERR_INVALIDCALL, 3, -1);
  ASSERT_TRUE(stream.Play(true));
  // Up to 100 steps of 20 ms; the stream must stop itself after its tenth failed step.
  for (int i = 0; i < 100 && stream.IsPlaying(); ++i) Run(20);
  EXPECT_FALSE(stream.IsPlaying());
  EXPECT_TRUE(stream.HasFailed());
  EXPECT_TRUE(LogHas("OggStream::Run NumFails >= 10\n"));
  // Reset clears the failing Lock, so a new Play can fill the ring again.
  platform::dsound_test::Reset();
  ASSERT_TRUE(stream.Play(true));
  Listen(stream);
  // One second of clock is 176400 bytes, and 4000 of them may be missing.
  Run(1000);
  EXPECT_TRUE(stream.IsPlaying());
  EXPECT_FALSE(stream.HasFailed());
  EXPECT_GE(Heard().size(), 176400u - 4000u) << "a second of sound after the revival";
}

TEST_F(StreamTest, ManyPlayStopPairsNeverStallTheDecoder) {
  const std::string path = Ogg("pairs.ogg", 3.0);
  COggStream stream;
  ASSERT_TRUE(stream.Init());
  ASSERT_TRUE(stream.Open(path.c_str()));
  // Alternates looped and single play, stopping each time, 1000 times in a row.
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(stream.Play(i % 2 == 0));
    ASSERT_TRUE(stream.Stop());
  }
  ASSERT_TRUE(stream.Play(false));
  // The decoder tops the ring up beyond the two chunks of the pre-fill.
  bool filled = false;
  for (int i = 0; i < 200 && !filled; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // More than 81920 + 40960 = 122880 bytes queued means at least one chunk past the pre-fill,
    // reached within 1 s of real time.
    filled = stream.GetStream()->GetQueuedSize() > 81920u + 40960u;
  }
  EXPECT_TRUE(filled);
}

TEST_F(StreamTest, DestroyingAPlayingStreamJoinsItsThreadsQuickly) {
  const std::string path = Ogg("destroy.ogg", 3.0);
  auto* stream = new COggStream;
  ASSERT_TRUE(stream->Init());
  ASSERT_TRUE(stream->Open(path.c_str()));
  ASSERT_TRUE(stream->Play(true));
  Run(100);
  const auto start = std::chrono::steady_clock::now();
  delete stream;
  // Wall-clock time: the threads must be joined in under a second.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST_F(StreamTest, OpenFailuresAreLoggedAndRefused) {
  COggStream stream;
  ASSERT_TRUE(stream.Init());
  const std::string missing = testenv::Home() + "/missing.ogg";
  EXPECT_FALSE(stream.Open(missing.c_str()));
  // 80004005 is E_FAIL, the code the reader's Open returns for a missing file.
  EXPECT_TRUE(LogHas("m_pOggStream->Open 0 " + missing + " FAILED: 80004005\n"));
  // Nothing was opened, so Play is refused.
  EXPECT_FALSE(stream.Play(false));
}

// A mono file at a low rate has a ring smaller than the 81920 bytes the decoder waited to have
// free: it now refills as soon as a chunk fits, plays to its end and stops; a ring too small for
// even one chunk ends its track at once instead of holding the playlist for good.
TEST_F(StreamTest, LowRateMonoFilesPlayToTheirEnd) {
  const struct Case {
    int rate;
    bool plays;  // false: the ring (3 s) is smaller than one chunk
  } cases[] = {{11025, true}, {13600, true}, {8000, true}, {6000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    const std::string path = soundfix::WriteEncoded(testenv::Home() + "/low" + std::to_string(c.rate) + ".ogg", "ogg",
                                                    soundfix::Tone(440, 4.0, c.rate, 1), c.rate, 1);
    ASSERT_FALSE(path.empty());
    const std::vector<BYTE> pcm = Pcm(path);
    {
      // heard_ is emptied between cases under the same lock the tap uses.
      std::lock_guard<std::mutex> guard(heardLock_);
      heard_.clear();
    }
    COggStream stream;
    ASSERT_TRUE(stream.Init());
    ASSERT_TRUE(stream.Open(path.c_str()));
    ASSERT_TRUE(stream.Play(false));
    Listen(stream);
    // Leaves the loop as soon as the stream stops.
    for (int step = 0; step < 50 && stream.IsPlaying(); ++step) Run(200);  // at most 10 s
    EXPECT_FALSE(stream.IsPlaying()) << "the track ends";
    // Cleared before the stream goes out of scope, so the next case's Run never reads a destroyed
    // stream's cursor.
    listened_ = nullptr;
    if (c.plays) {
      EXPECT_FALSE(stream.HasFailed());
      const std::vector<BYTE> heard = Heard();
      ASSERT_GE(heard.size(), pcm.size());
      EXPECT_EQ(std::memcmp(heard.data(), pcm.data(), pcm.size()), 0) << "the whole track, in order";
    } else {
      EXPECT_TRUE(stream.HasFailed());
      EXPECT_TRUE(LogHas("COggStream: the ring (36000 bytes) is smaller than a chunk; the track ends\n"));
    }
  }
}

}  // namespace
