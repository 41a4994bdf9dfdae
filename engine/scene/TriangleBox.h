// Exact overlap tests of a triangle against an axis-aligned box. The core works on the unit cube
// centred at the origin ([-0.5, 0.5] on every axis): trivial rejection by outcodes against the six
// face planes, twelve edge-bevel and eight corner-bevel planes, then the triangle's edges against the
// faces, then the cube's four diagonals against the triangle's interior (Graphics Gems III).
//
// Points are three floats, triangles nine (V1, V2, V3), boxes six (minimum, then maximum corner).
#pragma once

#include <d3dx9math.h>

#include <cstdint>

enum : int { OVERLAPS = 0, DISJOINT = 1 };

// Outcodes of a point: faces in bits 0-5, edge bevels in bits 0-11, corner bevels in bits 0-7.
uint32_t FaceOutcode(const float* point);
uint32_t EdgeBevelOutcode(const float* point);
uint32_t CornerBevelOutcode(const float* point);

// Face outcode of p1 + alpha * (p2 - p1), ANDed with mask.
uint32_t OutcodeAlongSegment(const float* p1, const float* p2, float alpha, uint32_t mask);

// Whether the segment meets one of the faces named in bits 0-5 of outcode.
int SegmentHitsCube(const float* p1, const float* p2, uint32_t outcode);

int PointInTriangle(const float* point, const float* triangle);
int TriangleIntersectsUnitCube(const float* triangle);

// The triangle mapped onto the box's unit cube; the box needs a positive size on every axis.
bool TriangleBoxOverlap(const float* box, const float* triangle);
bool TriangleBoxOverlap(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, const D3DXVECTOR3& v1,
                        const D3DXVECTOR3& v2, const D3DXVECTOR3& v3);

// Scales all four floats (w too) by an approximate reciprocal of the length of (x, y, z), refined
// once by Newton-Raphson.
void FastNormalize(float* vector4);
