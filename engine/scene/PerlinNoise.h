// Coherent noise and uniform random numbers for the scene's procedural animation.
#pragma once

// Improved Perlin noise (Perlin 2002) in single precision, roughly -1 ... 1 and 0 at every lattice
// point. A non-finite coordinate answers 0; any finite one, however large, is reduced safely.
float PerlinNoise(float x, float y, float z);

// a + rand() * (1/32767) * (b - a), drawing one number of the Windows rand sequence.
float RandomFloat(float a, float b);
