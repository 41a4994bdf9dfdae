/*
 * Builds test sound data at run time: sine tones as interleaved 16-bit samples, hand-built RIFF
 * WAVE files, files in other formats written and read back through libsndfile, a plain DFT that
 * finds a tone's frequency, and FIFOs. The writers return the path they wrote, so a test can pass
 * the call straight to an Open. WriteEncoded and MakeFifo return an empty string when their step
 * fails, and Decode returns an empty vector.
 */
#include "engine/sound/sound_fixtures.h"

#include <sndfile.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace soundfix {

std::vector<int16_t> Tone(double hz, double seconds, int rate, int channels, double amplitude) {
  // Frames are truncated, so 0.1 s at 8000 Hz gives 800. With amplitude 0.5 the peak is lround(0.5
  // x 32767) = 16384, and each frame's value is copied to every channel.
  const size_t frames = size_t(seconds * rate);
  std::vector<int16_t> out(frames * size_t(channels));
  for (size_t f = 0; f < frames; ++f) {
    const int16_t v = int16_t(std::lround(std::sin(2.0 * M_PI * hz * double(f) / rate) * amplitude * 32767.0));
    for (int c = 0; c < channels; ++c) out[f * size_t(channels) + size_t(c)] = v;
  }
  return out;
}

namespace {
void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xFF);
}
void Put16(std::string& s, uint16_t v) {
  s += char(v & 0xFF);
  s += char(v >> 8);
}
}  // namespace

std::string WriteWav(const std::string& path, const std::vector<int16_t>& samples, int rate, int channels) {
  const uint32_t dataBytes = uint32_t(samples.size() * 2);
  std::string s = "RIFF";
  // The RIFF size counts what follows it: 4 ("WAVE") + 8 + 16 (the fmt chunk) + 8 (the data
  // header) = 36, plus the data.
  Put32(s, 36 + dataBytes);
  s += "WAVEfmt ";
  Put32(s, 16);
  Put16(s, 1);
  Put16(s, uint16_t(channels));
  Put32(s, uint32_t(rate));
  // Bytes a second and block size for 16-bit samples: 44100 Hz mono gives 88200 and 2.
  Put32(s, uint32_t(rate * channels * 2));
  Put16(s, uint16_t(channels * 2));
  Put16(s, 16);
  s += "data";
  Put32(s, dataBytes);
  s.append(reinterpret_cast<const char*>(samples.data()), dataBytes);
  return WriteBytes(path, s);
}

// Returns the path whether or not the write worked.
std::string WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  return path;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string WriteEncoded(const std::string& path, const std::string& format, const std::vector<int16_t>& samples,
                         int rate, int channels) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  if (format == "ogg")
    info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
  else if (format == "opus")
    info.format = SF_FORMAT_OGG | SF_FORMAT_OPUS;
  else if (format == "flac")
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  else if (format == "mp3")
    info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
  else if (format == "aiff")
    info.format = SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
  else
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) return "";
  // A write of fewer frames than given also yields the empty string below.
  const sf_count_t frames = sf_count_t(samples.size()) / channels;
  const sf_count_t written = sf_writef_short(file, samples.data(), frames);
  sf_close(file);
  return written == frames ? path : "";
}

std::vector<int16_t> Decode(const std::string& path, int* rate, int* channels) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) return {};
  std::vector<int16_t> out(size_t(info.frames) * size_t(info.channels));
  const sf_count_t got = sf_readf_short(file, out.data(), info.frames);
  // Shrinks to the frames actually read, which may be fewer than info.frames.
  out.resize(size_t(got) * size_t(info.channels));
  sf_close(file);
  // The outputs are optional and stay untouched when the open fails.
  if (rate) *rate = info.samplerate;
  if (channels) *channels = info.channels;
  return out;
}

double PeakFrequency(const std::vector<int16_t>& samples, int rate, int channels, double lowHz, double highHz) {
  // At most one second of frames, from the first channel only, enters each sum.
  const size_t frames = std::min<size_t>(samples.size() / size_t(channels), size_t(rate));
  double best = 0.0;
  double bestHz = 0.0;
  for (double hz = lowHz; hz <= highHz; hz += 1.0) {
    double re = 0.0;
    double im = 0.0;
    for (size_t f = 0; f < frames; ++f) {
      const double v = samples[f * size_t(channels)];
      re += v * std::cos(2.0 * M_PI * hz * double(f) / rate);
      im += v * std::sin(2.0 * M_PI * hz * double(f) / rate);
    }
    const double m = re * re + im * im;
    // Squared magnitude; the strict comparison keeps the lowest of equal peaks, and a silent input
    // gives 0.
    if (m > best) {
      best = m;
      bestHz = hz;
    }
  }
  return bestHz;
}

std::string MakeFifo(const std::string& path) {
  // mkfifo fails on an existing path, so any old file is removed first; 0600 grants read and write
  // to the owner only.
  unlink(path.c_str());
  return mkfifo(path.c_str(), 0600) == 0 ? path : std::string();
}

}  // namespace soundfix
