// The music player without BASS, on the null output and the test clock: the command sequences,
// a playlist going round, volumes, and bad playlist entries.
#include "engine/sound/MusicPlayer.h"
#include "engine/sound/SoundRead.h"

#include "engine/core/Log.h"
#include "engine/sound/DirectSound.h"

#include <gtest/gtest.h>
#include <lumivale/dsound_test.h>
#include <lumivale/testhooks.h>

#include "engine/sound/sound_fixtures.h"
#include "support/test_env.h"

#include <chrono>
#include <dirent.h>
#include <fstream>
#include <sys/resource.h>
#include <unistd.h>
#include <thread>

namespace {

std::string LogText() { return GetProgramLog()->GetText(); }
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// What the process holds: threads, open descriptors, resident and virtual bytes.
struct Holdings {
  int threads = 0;
  int descriptors = 0;
  long long resident = 0;
  long long virtualBytes = 0;
};

int Entries(const char* folder) {
  int n = 0;
  if (DIR* dir = opendir(folder)) {
    while (dirent* e = readdir(dir))
      if (e->d_name[0] != '.') ++n;
    closedir(dir);
  }
  return n;
}

Holdings Held() {
  Holdings h;
  h.threads = Entries("/proc/self/task");
  h.descriptors = Entries("/proc/self/fd");
  long long pages = 0;
  long long resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%lld %lld", &pages, &resident) != 2) pages = resident = 0;
    std::fclose(f);
  }
  h.resident = resident * sysconf(_SC_PAGESIZE);
  h.virtualBytes = pages * sysconf(_SC_PAGESIZE);
  return h;
}

class MusicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetTestMonotonic(now_);
    ASSERT_EQ(InitDirectSound(nullptr), S_OK);
  }
  void TearDown() override {
    ReleaseDirectSound();
    platform::dsound_test::Reset();
    platform::ClearTestClock();
  }
  void Run(CMusicPlayer& player, uint64_t ms, std::vector<int>* started = nullptr) {
    for (uint64_t t = 0; t < ms; t += 20) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      now_ += 20 * 1000000ull;
      platform::SetTestMonotonic(now_);
      const int before = player.GetPlayingTrack();
      player.Update();
      if (started && player.GetPlayingTrack() != before && player.GetPlayingTrack() >= 0)
        started->push_back(player.GetPlayingTrack());
    }
  }
  std::string Wav(const std::string& name, double seconds) {
    return soundfix::WriteWav(testenv::Home() + "/" + name, soundfix::Tone(440, seconds, 8000, 1), 8000, 1);
  }
  std::string Ogg(const std::string& name, double seconds) {
    return soundfix::WriteEncoded(testenv::Home() + "/" + name, "ogg", soundfix::Tone(440, seconds, 22050, 1), 22050,
                                  1);
  }

  uint64_t now_ = 7000000000ull;
};

TEST_F(MusicTest, WithoutTracksNothingHappens) {
  CMusicPlayer player;
  EXPECT_TRUE(LogText().find("Loading bass library FAILED!\n") != std::string::npos);
  player.Play(false, false);
  player.Update();
  EXPECT_EQ(player.m_nCurrentTrack, -1);
}

TEST_F(MusicTest, PlaySequencesLeaveTheirStateAndQueue) {
  struct Case {
    bool loop;
    bool fade;
    int state;
    std::vector<int> queued;
  } cases[] = {
      {true, false, 11, {}},
      {false, false, 9, {0, 8}},
      {true, true, 7, {5, 10}},
      {false, true, 7, {5, 10, 6, 4, 0, 8}},
  };
  for (const Case& c : cases) {
    CMusicPlayer player;
    ASSERT_TRUE(player.AddTrack(Wav("seq.wav", 3.0).c_str(), 0, 0, 100));
    player.Play(c.loop, c.fade);
    std::vector<int> queued;
    for (const MusicCommand& m : player.GetQueue()) queued.push_back(m.code);
    EXPECT_EQ(player.GetState(), c.state) << c.loop << c.fade;
    EXPECT_EQ(queued, c.queued) << c.loop << c.fade;
    EXPECT_EQ(player.GetPlayingTrack(), 0);
    // A stop acts only while waiting (9, 10).
    const bool waits = c.state == 9;
    player.Stop(false);
    EXPECT_EQ(player.GetPlayingTrack(), waits ? -1 : 0) << c.loop << c.fade;
  }
}

TEST_F(MusicTest, APlaylistPlaysEachTrackOnceAndGoesRound) {
  CMusicPlayer player;
  for (const char* name : {"t0.wav", "t1.wav", "t2.wav"}) ASSERT_TRUE(player.AddTrack(Wav(name, 0.2).c_str(), 0, 0, 100));
  std::vector<int> started{};
  player.Play(false, false);
  started.push_back(player.GetPlayingTrack());
  Run(player, 1200, &started);
  ASSERT_GE(started.size(), 4u);
  EXPECT_EQ(std::vector<int>(started.begin(), started.begin() + 4), (std::vector<int>{0, 1, 2, 0}));
}

TEST_F(MusicTest, VolumesMapIntoTheTrackRange) {
  CMusicPlayer player;
  ASSERT_TRUE(player.AddTrack(Wav("range.wav", 1.0).c_str(), 0, 0, 50));
  MusicTrack* track = player.GetFirstTrack();
  EXPECT_EQ(track->GetVolume(), 0) << "a fresh track starts at its range low";
  track->SetVolume(50);
  EXPECT_EQ(track->GetVolume(), 25);
  player.Play(true, false);
  player.SetVolume(100);
  EXPECT_EQ(track->GetVolume(), 50);
}

TEST_F(MusicTest, BadPlaylistEntriesCostALineAndATrack) {
  const std::string home = testenv::Home() + "/";
  const std::string good = Ogg("good.ogg", 0.5);
  const std::string whole = soundfix::ReadBytes(Ogg("whole.ogg", 2.0));
  soundfix::WriteBytes(home + "truncated.ogg", whole.substr(0, whole.size() / 3));
  soundfix::WriteBytes(home + "empty.ogg", "");
  const std::string mp3 = soundfix::WriteEncoded(home + "mp3.ogg", "mp3", soundfix::Tone(440, 0.5, 22050, 1), 22050, 1);
  std::ofstream(home + "list.m3u") << home << "missing.ogg\n"
                                   << home << "empty.ogg\n"
                                   << home << "truncated.ogg\n"
                                   << home << "mp3.ogg\n"
                                   << good << "\n";
  CMusicPlayer player;
  EXPECT_TRUE(player.AddPlaylist((home + "list.m3u").c_str(), 0, 100));
  const std::string log = LogText();
  EXPECT_NE(log.find("Music: playlist entry not found: " + home + "missing.ogg\n"), std::string::npos);
  EXPECT_NE(log.find("m_pOggStream->Open 0 " + home + "empty.ogg FAILED"), std::string::npos);
  if (!mp3.empty()) {
    EXPECT_NE(log.find("m_pOggStream->Open 0 " + home + "mp3.ogg FAILED"), std::string::npos);
  }
  ASSERT_GE(player.m_Tracks.size(), 1u);
  ASSERT_LE(player.m_Tracks.size(), 2u);
  std::vector<int> started;
  player.Play(false, false);
  started.push_back(player.GetPlayingTrack());
  Run(player, 3000, &started);
  const int goodIndex = int(player.m_Tracks.size()) - 1;
  EXPECT_NE(std::find(started.begin(), started.end(), goodIndex), started.end()) << "the tone plays";
}

TEST_F(MusicTest, WhenEveryTrackFailsThePlayerSaysSoOnceAndIdles) {
  CMusicPlayer player;
  ASSERT_TRUE(player.AddTrack(Ogg("f0.ogg", 2.0).c_str(), 1, 0, 100));
  ASSERT_TRUE(player.AddTrack(Ogg("f1.ogg", 2.0).c_str(), 1, 0, 100));
  // Every write into the stream buffers fails: each track's decoder gives up.
  platform::dsound_test::FailCall("Lock", DSERR_INVALIDCALL, 1, -1);
  player.Play(false, false);
  Run(player, 3000);
  EXPECT_EQ(Count(LogText(), "Music: no playable track in the playlist\n"), 1u);
  EXPECT_EQ(player.GetState(), 11);
  EXPECT_TRUE(player.GetQueue().empty());
  const size_t failures = Count(LogText(), "m_pSoundBuffer->Lock FAILED");
  Run(player, 1000);
  EXPECT_EQ(Count(LogText(), "m_pSoundBuffer->Lock FAILED"), failures) << "idle: nothing restarts";
}

// Each playlist entry used to hold a device, its threads and its open file for the whole run:
// a playlist of 1,000 entries now holds what a playlist of one holds, give or take the playing
// track's own.
TEST_F(MusicTest, AThousandEntriesHoldWhatOneEntryHolds) {
  const std::string home = testenv::Home() + "/";
  const std::string wav = soundfix::WriteWav(home + "many.wav", soundfix::Tone(440, 2.0, 44100, 2), 44100, 2);
  const std::string ogg = soundfix::WriteEncoded(home + "many.ogg", "ogg", soundfix::Tone(440, 2.0, 44100, 2), 44100, 2);
  ASSERT_FALSE(ogg.empty());
  auto playFor = [&](const std::string& list) {
    auto* player = new CMusicPlayer;
    EXPECT_TRUE(player->AddPlaylist(list.c_str(), 0, 100));
    player->Play(false, false);
    Run(*player, 300);
    const Holdings held = Held();
    const size_t tracks = player->m_Tracks.size();
    delete player;
    return std::make_pair(held, tracks);
  };
  std::ofstream(home + "one.m3u") << wav << "\n";
  {
    std::ofstream many(home + "many.m3u");
    for (int i = 0; i < 1000; ++i) many << (i % 2 ? ogg : wav) << "\n";
  }
  // Once first, so that what the libraries set up on first use is in the measure of one.
  playFor(home + "one.m3u");
  const auto one = playFor(home + "one.m3u");
  const auto many = playFor(home + "many.m3u");
  EXPECT_EQ(one.second, 1u);
  EXPECT_EQ(many.second, 1000u);
  EXPECT_LE(many.first.threads, one.first.threads + 2);
  EXPECT_LE(many.first.descriptors, one.first.descriptors + 2);
  EXPECT_LE(many.first.resident, one.first.resident + (8ll << 20))
      << "one: " << one.first.resident << " bytes, 1,000: " << many.first.resident << " bytes";
}

// A FIFO named like a track (or like the list) would block its reader for good: every reader
// refuses it at once with the entry's line, and the next track plays.
TEST_F(MusicTest, AFifoInThePlaylistIsRefusedAtOnce) {
  const std::string home = testenv::Home() + "/";
  const std::string fifoOgg = soundfix::MakeFifo(home + "pipe.ogg");
  const std::string fifoWav = soundfix::MakeFifo(home + "pipe.wav");
  const std::string fifoList = soundfix::MakeFifo(home + "pipe.m3u");
  ASSERT_FALSE(fifoOgg.empty());
  const std::string good = Ogg("after.ogg", 0.5);
  std::ofstream(home + "fifo.m3u") << fifoOgg << "\n" << fifoWav << "\n" << good << "\n";
  soundfix::Watchdog watchdog(20.0, "a reader blocked on a FIFO");
  CMusicPlayer player;
  EXPECT_FALSE(player.AddPlaylist(fifoList.c_str(), 0, 100)) << "the list itself is a FIFO";
  ASSERT_TRUE(player.AddPlaylist((home + "fifo.m3u").c_str(), 0, 100));
  ASSERT_EQ(player.m_Tracks.size(), 1u);
  const std::string log = LogText();
  EXPECT_NE(log.find("  CCOggSoundRead::Open error: " + fifoOgg + " is not a regular file\n"), std::string::npos);
  EXPECT_NE(log.find("m_pOggStream->Open 0 " + fifoOgg + " FAILED"), std::string::npos);
  EXPECT_NE(log.find("  RenderFile: " + fifoWav + " is not a regular file\n"), std::string::npos);
  std::vector<int> started;
  player.Play(false, false);
  started.push_back(player.GetPlayingTrack());
  Run(player, 300, &started);
  EXPECT_EQ(started.front(), 0) << "the good track plays";
  // The WAV reader of the sound objects refuses it the same way.
  CWaveSoundRead wave;
  EXPECT_EQ(wave.Open(0, fifoWav.c_str()), E_FAIL);
  EXPECT_NE(LogText().find("  WaveOpenFile error: " + fifoWav + " is not a regular file\n"), std::string::npos);
}

// Where no thread can be made (here: no address space left for a thread's stack), adding a
// playlist makes none, and each track that cannot start costs its line and is passed over:
// the player never ends the process.
TEST_F(MusicTest, WithoutRoomForThreadsTracksAreRefusedNotTheProcess) {
  const std::string home = testenv::Home() + "/";
  const std::string wav = Wav("nothread.wav", 1.0);
  const std::string ogg = Ogg("nothread.ogg", 1.0);
  std::ofstream(home + "nothread.m3u") << wav << "\n" << ogg << "\n";
  auto body = [&] {
    // A few megabytes above what the process maps now: smaller than one thread's stack.
    const rlim_t room = rlim_t(Held().virtualBytes) + (6u << 20);
    const rlimit limit{room, room};
    setrlimit(RLIMIT_AS, &limit);
    CMusicPlayer player;
    const bool added = player.AddPlaylist((home + "nothread.m3u").c_str(), 0, 100);
    player.Play(false, false);
    Run(player, 200);
    const std::string log = LogText();
    const bool refused = log.find("m_pMediaControl->Run FAILED: 8007000e\n") != std::string::npos &&
                         log.find("CreateThread FAILED") != std::string::npos &&
                         log.find("Music: no playable track in the playlist\n") != std::string::npos;
    std::fprintf(stderr, "%s", log.c_str());
    std::_Exit(added && player.m_Tracks.size() == 2 && refused ? 0 : 1);
  };
  // The child runs this test alone from its start: a fresh process with a small map.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(body(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
