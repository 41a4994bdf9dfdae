// Deterministic randomness and noise: every object draws from its own generator seeded by a hash of
// its name, so adding an object changes no other.
#pragma once

#include <cstdint>
#include <string>

namespace scenebuild {

uint64_t NameHash(const std::string& name);

class Random {
 public:
  explicit Random(const std::string& name) : m_state(NameHash(name)) {}
  uint64_t Next();
  float Uniform();                        // [0, 1)
  float Range(float lo, float hi) { return lo + (hi - lo) * Uniform(); }

 private:
  uint64_t m_state;
};

// Smooth value noise in [0, 1]; period (in cells) makes it tile; seed selects the pattern.
float ValueNoise(float x, float y, uint32_t seed, int period = 0);
// Sum of octaves (each half the amplitude, twice the frequency), normalised to [0, 1].
float Fbm(float x, float y, uint32_t seed, int octaves, int period = 0);

float Clamp01(float v);
float SmoothStep(float e0, float e1, float x);
float Lerp(float a, float b, float t);

}  // namespace scenebuild
