// The voices of musicgen, all synthesised: an additive pad, Karplus-Strong arpeggios, a two-operator
// FM bell melody and a sine bass, then a stereo Schroeder reverb. Deterministic to the bit.
#pragma once

#include <vector>

#include "tools/musicgen/Score.h"

namespace musicgen {

constexpr int kSampleRate = 44100;

struct Stereo {
  std::vector<float> left, right;
  void Resize(size_t n) { left.assign(n, 0.0f), right.assign(n, 0.0f); }
  void Add(const Stereo& other);
};

enum class Voice { Pad, Arpeggio, Bell, Bass };

// One voice over `passes` repetitions of the score plus `tailSeconds` of silence.
Stereo RenderVoice(Voice voice, const Score& score, int passes, double tailSeconds);
// One side of the stereo reverb (the sides are independent, so they may run in parallel).
void ReverbChannel(std::vector<float>& channel, bool right, float wet);

}  // namespace musicgen
