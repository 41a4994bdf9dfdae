// Table-driven square root: exact at the powers of four, within 2^-15 relative elsewhere.
#pragma once

// 0 for +0; undefined for negative numbers, infinities and NaN.
float FastSqrt(float x);
