// Sound files made at run time for the sound tests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace soundfix {

// A sine tone as interleaved 16-bit samples (every channel the same).
std::vector<int16_t> Tone(double hz, double seconds, int rate, int channels, double amplitude = 0.5);

// A RIFF WAVE file of 16-bit PCM.
std::string WriteWav(const std::string& path, const std::vector<int16_t>& samples, int rate, int channels);
// Raw bytes as a file.
std::string WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);

// Through libsndfile: format "ogg" (Vorbis), "flac", "mp3", "wav", "aiff", "opus".
// Empty string when libsndfile cannot write that format here.
std::string WriteEncoded(const std::string& path, const std::string& format, const std::vector<int16_t>& samples,
                         int rate, int channels);

// Decodes a file with libsndfile into interleaved 16-bit samples (rate and channels out).
std::vector<int16_t> Decode(const std::string& path, int* rate, int* channels);

// The frequency (Hz) with the largest magnitude in the first channel, by a plain DFT over 1 Hz
// steps between lowHz and highHz.
double PeakFrequency(const std::vector<int16_t>& samples, int rate, int channels, double lowHz, double highHz);

// A FIFO at `path` (replacing whatever was there); the path, or empty when none can be made.
std::string MakeFifo(const std::string& path);

// Ends the process with `what` on standard error unless destroyed within `seconds`: a call that
// blocks for good (a read of a FIFO, a lock held by a spinning thread) fails the test instead
// of hanging it.
class Watchdog {
public:
  Watchdog(double seconds, std::string what) : what_(std::move(what)) {
    thread_ = std::thread([this, seconds] {
      std::unique_lock<std::mutex> guard(lock_);
      if (!wake_.wait_for(guard, std::chrono::duration<double>(seconds), [this] { return done_; })) {
        std::fprintf(stderr, "watchdog: %s\n", what_.c_str());
        std::abort();
      }
    });
  }
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

private:
  std::string what_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace soundfix
