// Sound figures: decoding speed (x real time) of COggSoundRead and of libsndfile (the DirectShow
// graph's decoder) on a 10 s 44.1 kHz stereo Ogg, and the CPU share of one core that streamed music
// costs (decode + mix): process CPU time over wall time while COggStream loops that file for 10 s,
// on the openal back end with ALSOFT_DRIVERS=null and on the null back end.
#include "engine/sound/DirectSound.h"
#include "engine/sound/OggStream.h"
#include "engine/sound/SoundRead.h"

#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <time.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRate = 44100;
constexpr double kSeconds = 10.0;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

std::string WriteOgg() {
  char folder[] = "/tmp/lumivale-bench-XXXXXX";
  if (!mkdtemp(folder)) std::exit(1);
  const std::string path = std::string(folder) + "/music.ogg";
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = 2;
  info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) std::exit(1);
  std::vector<short> pcm(size_t(kRate * kSeconds) * 2);
  for (size_t f = 0; f < pcm.size() / 2; ++f) {
    const double t = double(f) / kRate;
    pcm[2 * f] = short(8000 * std::sin(2 * M_PI * 440 * t) + 4000 * std::sin(2 * M_PI * 660 * t));
    pcm[2 * f + 1] = short(8000 * std::sin(2 * M_PI * 550 * t));
  }
  sf_writef_short(file, pcm.data(), sf_count_t(pcm.size() / 2));
  sf_close(file);
  return path;
}

void DecodeSpeeds(const std::string& path) {
  COggSoundRead reader;
  if (FAILED(reader.Open(0, path.c_str()))) std::exit(1);
  std::vector<BYTE> chunk(40960);
  auto start = Clock::now();
  UINT read = 0;
  DWORD total = 0;
  while (SUCCEEDED(reader.Read(UINT(chunk.size()), chunk.data(), &read)) && read > 0) total += read;
  const double ogg = Seconds(start, Clock::now());
  std::printf("COggSoundRead decoding: %.1f x real time (%u bytes)\n", kSeconds / ogg, unsigned(total));

  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  std::vector<short> frames(4410 * 2);
  start = Clock::now();
  while (sf_readf_short(file, frames.data(), 4410) > 0) {
  }
  const double graph = Seconds(start, Clock::now());
  sf_close(file);
  std::printf("libsndfile (DirectShow graph) decoding: %.1f x real time\n", kSeconds / graph);
}

void StreamingShare(const std::string& path, const char* label) {
  if (FAILED(InitDirectSound(nullptr))) {
    std::printf("%s: no sound device\n", label);
    return;
  }
  COggStream stream;
  stream.Init();
  if (!stream.Open(path.c_str())) std::exit(1);
  const double cpu0 = CpuSeconds();
  const auto wall0 = Clock::now();
  stream.Play(true);
  std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
  const double share = (CpuSeconds() - cpu0) / Seconds(wall0, Clock::now());
  stream.Close();
  ReleaseDirectSound();
  std::printf("%s: streamed music costs %.2f %% of one core\n", label, share * 100.0);
}

}  // namespace

int main() {
  const std::string path = WriteOgg();
  DecodeSpeeds(path);
  setenv("LUMIVALE_SOUND_BACKEND", "null", 1);
  StreamingShare(path, "null back end");
  setenv("LUMIVALE_SOUND_BACKEND", "openal", 1);
  setenv("ALSOFT_DRIVERS", "null", 1);
  StreamingShare(path, "openal back end (ALSOFT_DRIVERS=null)");
  unlink(path.c_str());
  return 0;
}
