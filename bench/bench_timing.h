// Shared by the benchmarks: the mean time of one call of a body run many times, the process's CPU
// time, and a windowed device (640 x 480 unless told) on the null back end.
#pragma once

#include <d3d9.h>

#include <chrono>
#include <ctime>

template <class Body>
double NanosecondsPer(long iterations, Body body) {
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < iterations; ++i) body(i);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  return std::chrono::duration<double, std::nano>(elapsed).count() / double(iterations);
}

// CPU milliseconds of the whole process so far.
inline double CpuMs() {
  timespec t = {};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// Null when Direct3D or the device cannot be made; the caller releases both.
inline IDirect3DDevice9* CreateBenchDevice(IDirect3D9* d3d, UINT width = 640, UINT height = 480) {
  D3DPRESENT_PARAMETERS p = {};
  p.BackBufferWidth = width;
  p.BackBufferHeight = height;
  p.BackBufferFormat = D3DFMT_X8R8G8B8;
  p.SwapEffect = D3DSWAPEFFECT_DISCARD;
  p.Windowed = TRUE;
  IDirect3DDevice9* device = nullptr;
  if (!d3d || FAILED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                                       D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device)))
    return nullptr;
  return device;
}
