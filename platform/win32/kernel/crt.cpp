// C runtime services with the Windows runtime's behaviour: case-insensitive comparisons in the
// "C" locale and the MSVC rand() sequence.
#include <windows.h>

#include <atomic>
#include <cstdint>

namespace {

int FoldAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// One generator state for the whole process (the Windows runtime keeps one per thread; the
// system draws its random numbers on the main thread, so a shared state gives the same values).
std::atomic<uint32_t> g_randState{1};

}  // namespace

int _stricmp(const char* a, const char* b) {
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
  for (;; ++x, ++y) {
    int d = FoldAscii(*x) - FoldAscii(*y);
    if (d != 0 || *x == 0) return d;
  }
}

int _strnicmp(const char* a, const char* b, size_t n) {
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
  for (; n > 0; --n, ++x, ++y) {
    int d = FoldAscii(*x) - FoldAscii(*y);
    if (d != 0 || *x == 0) return d;
  }
  return 0;
}

namespace platform {

int WindowsRand() {
  uint32_t state = g_randState.load(std::memory_order_relaxed);
  uint32_t next;
  do {
    next = state * 214013u + 2531011u;
  } while (!g_randState.compare_exchange_weak(state, next, std::memory_order_relaxed));
  return int((next >> 16) & 0x7fff);
}

void WindowsSrand(unsigned int seed) { g_randState.store(seed, std::memory_order_relaxed); }

}  // namespace platform
