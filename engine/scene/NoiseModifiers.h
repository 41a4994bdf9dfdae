// Procedural animation on noise and random numbers: vertices displaced by animated Perlin noise, node
// matrices moved by smooth noise, vertices on a random back-and-forth walk.
//
//   MaxNoiseModifier          displaces a geometry object's vertices with animated noise
//   NoiseGenerator            three noise channels on their own clocks, with limits and a ramped scale
//   Noise*Controller          rotation, translation and scale of a node's world matrix by a generator
//                             (NoiseController holds it)
//   NoiseDisplacementParams   DisplaceByNoise   one point displaced by noise
//   NoiseRecord               nine floats: six zeros and three ones
//   VertexWobbleSettings      VertexWobble      the random walk of every vertex
#pragma once

#include <d3dx9math.h>

#include <cstdint>
#include <vector>

#include "engine/core/Timer.h"
#include "engine/scene/Object.h"

class MaxNoiseModifier : public ObjectModifier {
public:
  MaxNoiseModifier();
  ~MaxNoiseModifier() = default;

  void Apply(Object* object) override;

  // A change of the phase or of the falloff flag makes the next update rebuild its vertex records.
  void SetParameters(float scale, float speed, float phase, const D3DXVECTOR3& strength, bool falloff);
  void SetScale(float scale) { m_fScale = scale; }
  void SetSpeed(float speed) { m_fSpeed = speed; }
  void SetStrength(const D3DXVECTOR3& strength) { m_vStrength = strength; }
  void SetPhase(float phase);
  void SetFalloff(bool falloff);
  void SetCameraFade(bool on, float start, float end);
  void SetDrift(const D3DXVECTOR3& velocity, float step);

  const D3DXVECTOR3& GetStrength() const { return m_vStrength; }
  float GetAccumulatedPhase() const { return m_fAccumulatedPhase; }
  bool IsSetUp() const { return m_bSetUp; }
  CLocalTimer& GetClock() { return m_Clock; }

  struct VertexRecord {
    float x, y, z;
    float distance;
    float weight;
  };

private:
  void SetUp(Object* object);

  float m_fScale = 1.0f;
  float m_fSpeed = 1.0f;
  float m_fPhase = 0.0f;
  // No displacement until a strength is given.
  D3DXVECTOR3 m_vStrength = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  std::vector<std::vector<VertexRecord>> m_records;
  std::vector<std::vector<D3DXVECTOR3>> m_restPositions;
  bool m_bSetUp = false;
  bool m_bFalloff = false;
  float m_fAccumulatedPhase = 0.0f;
  CLocalTimer m_Clock;
  bool m_bCameraFade = false;
  float m_fFadeStart = 0.0f;
  float m_fFadeEnd = 100.0f;
  float m_fLastClock = 0.0f;
  D3DXVECTOR3 m_vDrift = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  D3DXVECTOR3 m_vDriftVelocity = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  float m_fDriftStep = 0.0f;
};

class NoiseGenerator {
public:
  NoiseGenerator();

  // One shared result, overwritten by the next evaluation of any generator.
  const float* Evaluate();

  void SetPosition(const D3DXVECTOR3& position) { m_vPosition = position; }
  // The clocks' speeds.
  void SetFrequency(float frequency);
  void SetFrequency(const D3DXVECTOR3& frequency);
  void SetScale(float scale) { m_vScale = D3DXVECTOR3(scale, scale, scale); }
  void SetScale(const D3DXVECTOR3& scale) { m_vScale = scale; }
  void SetSeed(float seed) { m_vSeeds = D3DXVECTOR3(seed, seed, seed); }
  void SetSeed(const D3DXVECTOR3& seeds) { m_vSeeds = seeds; }
  void SetSeed(float x, float y, float z) { m_vSeeds = D3DXVECTOR3(x, y, z); }
  // Signed noise times the strength; axes with a strength are switched on (never off).
  void SetStrength(float strength);
  void SetStrength(const D3DXVECTOR3& strength);
  void SetStrength(float x, float y, float z) { SetStrength(D3DXVECTOR3(x, y, z)); }
  // Noise mapped to 0 ... 1 and then between the lower and the upper limit.
  void SetLimits(const D3DXVECTOR3& upper, const D3DXVECTOR3& lower);
  // Moves the overall scale to the value over the ramp time, or at once for a time below 2^-23 s.
  void SetOverallScale(float value, float rampTime);

  D3DXVECTOR3 GetFrequency();
  const D3DXVECTOR3& GetScale() const { return m_vScale; }
  const D3DXVECTOR3& GetStrength() const { return m_vStrength; }
  void GetLimits(D3DXVECTOR3* lower, D3DXVECTOR3* upper) const {
    *lower = m_vLower;
    *upper = m_vStrength;
  }
  float GetOverallScale() const { return m_fOverallScale; }
  CLocalTimer& GetClock(int axis) { return m_Clocks[axis]; }
  CLocalTimer& GetRampClock() { return m_RampClock; }

private:
  CLocalTimer m_Clocks[3];
  float m_fPhases[3];
  D3DXVECTOR3 m_vPosition = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  D3DXVECTOR3 m_vScale = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  D3DXVECTOR3 m_vSeeds = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  D3DXVECTOR3 m_vStrength = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  D3DXVECTOR3 m_vLower = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  bool m_bSigned = true;
  bool m_bUseLimits = false;
  bool m_bAxis[3] = {false, false, false};
  float m_fOverallScale = 1.0f;
  bool m_bRamping = false;
  CLocalTimer m_RampClock;
  float m_fRampStart = 0.0f;
  float m_fRampEnd = 0.0f;
};

// What the three controllers share: one generator and the modifier hook.
class NoiseController : public ObjectModifier {
public:
  NoiseGenerator& GetGenerator() { return m_Generator; }

protected:
  ~NoiseController() = default;
  NoiseGenerator m_Generator;
};

// Turns the world matrix by the generator's (X, Y, Z) radians, evaluated at the node's position.
class NoiseRotationController : public NoiseController {
public:
  void Apply(Object* object) override;
};

// Moves the world matrix by the generator's (X, Y, Z).
class NoisePositionController : public NoiseController {
public:
  void Apply(Object* object) override;
};

// Scales the world matrix by the generator's (X, Y, Z).
class NoiseScaleController : public NoiseController {
public:
  void Apply(Object* object) override;
};

struct NoiseDisplacementParams {
  float timeFactor;
  float frequency;
  float strengthX;
  float strengthY;
  float strengthZ;
};

// Each axis is displaced by noise of the other two coordinates and the scaled time.
D3DXVECTOR3 DisplaceByNoise(const D3DXVECTOR3& p, float t, const NoiseDisplacementParams& params);

struct NoiseRecord {
  NoiseRecord();
  float values[9];
};

struct VertexWobbleSettings {
  bool axis[3];
  float minAmplitude[3];
  float maxAmplitude[3];
  float minSpeed[3];  // units per millisecond
  float maxSpeed[3];
};

class VertexWobble : public ObjectModifier {
public:
  explicit VertexWobble(const VertexWobbleSettings& settings) : m_Settings(settings) {}
  ~VertexWobble() = default;

  // Axes with an amplitude above 0 switched on, amplitudes 0 ... the given one, one speed range for all.
  static VertexWobbleSettings InitSettings(float amplitudeX, float amplitudeY, float amplitudeZ, float minSpeed,
                                           float maxSpeed);

  void Apply(Object* object) override;

  struct RestRecord {
    float x, y, z;
    float weight;
    float distance;
  };
  struct WalkState {
    float target[3];
    int64_t lastTime[3];  // milliseconds of the shared clock
    float speed[3];
  };
  const std::vector<std::vector<WalkState>>& GetWalks() const { return m_walks; }
  const std::vector<std::vector<RestRecord>>& GetRest() const { return m_rest; }

private:
  void SetUp(Object* object, int64_t now);
  void NewTarget(WalkState& walk, int axis, float weight);

  VertexWobbleSettings m_Settings;
  std::vector<std::vector<RestRecord>> m_rest;
  std::vector<std::vector<WalkState>> m_walks;
  bool m_bSetUp = false;
};
