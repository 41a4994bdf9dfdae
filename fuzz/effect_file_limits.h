// The Lua limits of the effect file harness and of the replay of its findings: tighter than the
// player's, so a runaway evaluation ends well inside the 1 s an input may take under
// AddressSanitizer on a busy machine, where each large allocation is slow. The shipped effects
// evaluate within them as with the player's.
#pragma once

#include "engine/core/lua/LuaSandbox.h"

inline LuaSandbox::Limits EffectFileFuzzLimits() {
  LuaSandbox::Limits limits;
  limits.memory = size_t(2) << 20;
  limits.instructions = 2000000L;
  limits.time = std::chrono::milliseconds(50);
  limits.runTime = std::chrono::milliseconds(150);
  limits.output = size_t(1) << 20;
  return limits;
}
