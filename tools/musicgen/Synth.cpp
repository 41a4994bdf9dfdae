#include "tools/musicgen/Synth.h"

#include <cmath>
#include <cstdint>

namespace musicgen {

namespace {

constexpr double kTwoPi = 6.283185307179586;

float Frequency(int midi) { return 440.0f * std::pow(2.0f, (midi - 69) / 12.0f); }

// One period of a waveform in a table: the same value for the same phase on every machine and
// build. `harmonics` partials, the h-th at amplitude h^-1.5 (1 = a sine).
class SineTable {
 public:
  explicit SineTable(int harmonics = 1) : m_table(kSize + 1) {
    for (int i = 0; i <= kSize; ++i) {
      double v = 0;
      for (int h = 1; h <= harmonics; ++h) v += std::sin(kTwoPi * h * i / kSize) / (h * std::sqrt(double(h)));
      m_table[i] = static_cast<float>(v);
    }
  }
  float operator()(double phase) const {  // phase in cycles
    const double f = (phase - std::floor(phase)) * kSize;
    const int i = static_cast<int>(f);
    const float t = static_cast<float>(f - i);
    return m_table[i] + (m_table[i + 1] - m_table[i]) * t;
  }

 private:
  static constexpr int kSize = 8192;
  std::vector<float> m_table;
};

const SineTable& Sine() {
  static const SineTable table;
  return table;
}

const SineTable& Organ() {  // the pad's additive partials
  static const SineTable table(5);
  return table;
}

uint32_t NextRandom(uint32_t& state) {
  state ^= state << 13, state ^= state >> 17, state ^= state << 5;
  return state;
}

void AddSample(Stereo& out, size_t i, float value, float pan) {
  if (i >= out.left.size()) return;
  out.left[i] += value * (1.0f - pan);
  out.right[i] += value * pan;
}

void Pad(Stereo& out, const std::vector<int>& chord, double start, double length) {
  const double attack = 1.4, release = 1.6;
  const size_t first = static_cast<size_t>(start * kSampleRate);
  const size_t count = static_cast<size_t>((length + release) * kSampleRate);
  for (size_t k = 0; k < chord.size() + 1; ++k) {
    const int midi = k < chord.size() ? chord[k] : chord[0] + 12;
    const double f = Frequency(midi);
    for (size_t n = 0; n < count; ++n) {
      const double t = static_cast<double>(n) / kSampleRate;
      double env = std::min(1.0, t / attack);
      if (t > length) env *= std::max(0.0, 1.0 - (t - length) / release);
      env = env * env * (3 - 2 * env);
      const float left = Organ()(f * 0.999 * t + 0.1 * k), right = Organ()(f * 1.001 * t + 0.3 * k);
      const size_t i = first + n;
      if (i < out.left.size()) out.left[i] += static_cast<float>(0.045 * env) * left, out.right[i] += static_cast<float>(0.045 * env) * right;
    }
  }
}

void Pluck(Stereo& out, int midi, double start, float pan, uint32_t seed) {
  const double f = Frequency(midi);
  const int period = std::max(2, static_cast<int>(std::lround(kSampleRate / f)));
  std::vector<float> line(period);
  uint32_t state = seed * 2654435761u + 1u;
  for (float& v : line) v = (NextRandom(state) & 0xFFFF) / 32768.0f - 1.0f;
  const size_t first = static_cast<size_t>(start * kSampleRate), count = static_cast<size_t>(2.5 * kSampleRate);
  float previous = 0;
  for (size_t n = 0; n < count; ++n) {
    const size_t j = n % period;
    const float v = line[j];
    line[j] = 0.996f * 0.5f * (v + previous);  // averaging: the string's loss
    previous = v;
    const float ramp = std::min(1.0f, n / (0.004f * kSampleRate));  // no click at the attack
    AddSample(out, first + n, 0.09f * ramp * v, pan);
  }
}

void Bell(Stereo& out, int midi, double start, double length) {
  const double f = Frequency(midi);
  const double ring = length + 1.8;
  const size_t first = static_cast<size_t>(start * kSampleRate), count = static_cast<size_t>(ring * kSampleRate);
  for (size_t n = 0; n < count; ++n) {
    const double t = static_cast<double>(n) / kSampleRate;
    const double env = std::min(1.0, t / 0.008) * std::exp(-t / 1.1) * (t > length ? std::exp(-(t - length) / 0.4) : 1.0);
    const double index = 0.3 + 1.6 * std::exp(-t / 0.35);
    const float v = Sine()(f * t + index * Sine()(2.0 * f * t) / kTwoPi * 2.0);
    AddSample(out, first + n, static_cast<float>(0.16 * env) * v, 0.56f);
  }
}

void Bass(Stereo& out, int midi, double start, double length) {
  const double f = Frequency(midi);
  const double release = 0.35;
  const size_t first = static_cast<size_t>(start * kSampleRate), count = static_cast<size_t>((length + release) * kSampleRate);
  for (size_t n = 0; n < count; ++n) {
    const double t = static_cast<double>(n) / kSampleRate;
    double env = std::min(1.0, t / 0.03) * (0.75 + 0.25 * std::exp(-t / 0.5));
    if (t > length) env *= std::max(0.0, 1.0 - (t - length) / release);
    const float v = Sine()(f * t) + 0.15f * Sine()(2 * f * t);
    AddSample(out, first + n, static_cast<float>(0.2 * env) * v, 0.5f);
  }
}

}  // namespace

void Stereo::Add(const Stereo& other) {
  for (size_t i = 0; i < left.size() && i < other.left.size(); ++i) left[i] += other.left[i], right[i] += other.right[i];
}

Stereo RenderVoice(Voice voice, const Score& score, int passes, double tailSeconds) {
  Stereo out;
  out.Resize(static_cast<size_t>((score.Seconds() * passes + tailSeconds) * kSampleRate));
  const double beat = 60.0 / score.tempo, barLength = beat * score.meter;
  int counter = 0;
  for (int pass = 0; pass < passes; ++pass) {
    for (size_t b = 0; b < score.bars.size(); ++b) {
      const Bar& bar = score.bars[b];
      const double start = (pass * score.bars.size() + b) * barLength;
      switch (voice) {
        case Voice::Pad: Pad(out, bar.chord, start, barLength); break;
        case Voice::Arpeggio: {
          static const int pattern[8] = {0, 1, 2, 3, 4, 3, 2, 1};
          for (int e = 0; e < 2 * score.meter; ++e) {
            const int k = pattern[e % 8];
            const int midi = 12 + (k < static_cast<int>(bar.chord.size()) ? bar.chord[k] : bar.chord[0] + 12);
            Pluck(out, midi, start + e * beat / 2, (e % 2) ? 0.68f : 0.32f, static_cast<uint32_t>(++counter));
          }
          break;
        }
        case Voice::Bell:
        case Voice::Bass: {
          double t = start;
          for (const Note& note : voice == Voice::Bell ? bar.melody : bar.bass) {
            if (note.midi >= 0) {
              if (voice == Voice::Bell) Bell(out, note.midi, t, note.beats * beat);
              else Bass(out, note.midi, t, note.beats * beat);
            }
            t += note.beats * beat;
          }
          break;
        }
      }
    }
  }
  return out;
}

void ReverbChannel(std::vector<float>& x, bool right, float wet) {
  const int spread = right ? 23 : 0;  // decorrelates the two sides
  {
    const int combs[4] = {1309 + spread, 1637 + spread, 1811 + spread, 1931 + spread};
    const int allpasses[2] = {221 + spread / 2, 75 + spread / 3};
    std::vector<float> sum(x.size(), 0.0f);
    for (int delay : combs) {
      std::vector<float> line(delay, 0.0f);
      float damp = 0;
      for (size_t i = 0; i < x.size(); ++i) {
        const size_t j = i % delay;
        const float out = line[j];
        damp = 0.7f * out + 0.3f * damp;
        line[j] = x[i] + 0.82f * damp;
        sum[i] += out * 0.25f;
      }
    }
    for (int delay : allpasses) {
      std::vector<float> line(delay, 0.0f);
      for (size_t i = 0; i < sum.size(); ++i) {
        const size_t j = i % delay;
        const float buffered = line[j];
        const float in = sum[i];
        sum[i] = buffered - 0.7f * in;
        line[j] = in + 0.7f * buffered;
      }
    }
    for (size_t i = 0; i < x.size(); ++i) x[i] = x[i] * (1.0f - wet) + sum[i] * wet;
  }
}

}  // namespace musicgen
