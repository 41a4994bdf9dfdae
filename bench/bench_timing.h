// Shared by the benchmarks: the mean time of one call of a body run many times.
#pragma once

#include <chrono>

template <class Body>
double NanosecondsPer(long iterations, Body body) {
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < iterations; ++i) body(i);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  return std::chrono::duration<double, std::nano>(elapsed).count() / double(iterations);
}
