// The Windows C runtime's rand/srand (RAND_MAX 32767, the MSVC sequence) for the
// system's code: scene behaviour and tests depend on those exact values. Standard
// headers that call std::rand are included first so the macros cannot touch them.
#pragma once

#include <algorithm>
#include <cstdlib>

namespace platform {
int WindowsRand();
void WindowsSrand(unsigned int seed);
}  // namespace platform

#undef RAND_MAX
#define RAND_MAX 0x7fff
#define rand() platform::WindowsRand()
#define srand(seed) platform::WindowsSrand(seed)
