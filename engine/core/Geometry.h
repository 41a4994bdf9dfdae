// Small geometry helpers on D3DX vectors and row-vector matrices; angles in radians.
//
//   IsNearZero
//   RayIntersectsSlab / RayIntersectsBox      ray (t >= 0) against an axis-aligned box
//   SphereIntersectsBox / SphereIntersectsOrientedBox
//   DirectionToAngles / AnglesToDirection     yaw from +x towards +y, pitch positive below the x-y plane
//   LerpAngle / LerpDirection                 the shorter way round
//
// The direction for (yaw, pitch) is (cos pitch * cos yaw, cos pitch * sin yaw, -sin pitch).
#pragma once

#include <d3dx9math.h>

#include <cmath>

namespace geometry_constants {
const float kNearZero = 1e-5f;
const float kFloatMax = 3.4028235e38f;  // bounds of an unlimited ray interval
const float kPi = 3.1415927f;
const float kTwoPi = 6.2831855f;
const float kDegreesToRadians = 0.017453292f;
const float kRadiansToDegrees = 57.295776f;
}  // namespace geometry_constants

// True for -1e-5 < x < 1e-5 (a NaN is not near zero).
inline bool IsNearZero(float x) {
  return x > -geometry_constants::kNearZero && x < geometry_constants::kNearZero;
}

// One axis of a ray-box test. tMin and tMax hold the interval found so far; a direction near zero
// only checks that the origin lies in the slab and leaves the interval alone.
inline bool RayIntersectsSlab(float origin, float direction, float slabMin, float slabMax, float& tMin,
                              float& tMax) {
  if (IsNearZero(direction)) return slabMin <= origin && origin <= slabMax;
  if ((origin < slabMin && direction < 0.0f) || (origin > slabMax && direction > 0.0f)) return false;
  const float inverse = 1.0f / direction;
  const float t1 = (slabMin - origin) * inverse;
  const float t2 = (slabMax - origin) * inverse;
  const float lo = t1 < t2 ? t1 : t2;
  const float hi = t1 < t2 ? t2 : t1;
  if (lo > tMin) tMin = lo;
  if (hi < tMax) tMax = hi;
  if (tMin > tMax) return false;
  return tMax >= 0.0f;
}

// A ray that starts inside the box hits it; one whose line meets the box only behind the origin
// does not. Axes in the order x, y, z over one running interval.
inline bool RayIntersectsBox(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, const D3DXVECTOR3& boxMin,
                             const D3DXVECTOR3& boxMax) {
  float tMin = -geometry_constants::kFloatMax;
  float tMax = geometry_constants::kFloatMax;
  return RayIntersectsSlab(origin.x, direction.x, boxMin.x, boxMax.x, tMin, tMax) &&
         RayIntersectsSlab(origin.y, direction.y, boxMin.y, boxMax.y, tMin, tMax) &&
         RayIntersectsSlab(origin.z, direction.z, boxMin.z, boxMax.z, tMin, tMax);
}

inline float SquaredDistanceToBox(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, const D3DXVECTOR3& point) {
  float distance = 0.0f;
  for (int axis = 0; axis < 3; ++axis) {
    const float c = (&point.x)[axis];
    const float lo = (&boxMin.x)[axis];
    const float hi = (&boxMax.x)[axis];
    if (c < lo) distance += (c - lo) * (c - lo);
    else if (c > hi) distance += (c - hi) * (c - hi);
  }
  return distance;
}

// Touching counts as intersecting.
inline bool SphereIntersectsBox(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, float radius,
                                const D3DXVECTOR3& centre) {
  return SquaredDistanceToBox(boxMin, boxMax, centre) <= radius * radius;
}

// The box is axis-aligned in its own space and placed in the world by `world`. The radius is measured
// in box space along the world z axis, so a uniformly scaled box is exact. False when `world` has no
// inverse.
inline bool SphereIntersectsOrientedBox(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, const D3DXMATRIX& world,
                                        float radius, const D3DXVECTOR3& centre) {
  static const D3DXVECTOR3 unitZ(0.0f, 0.0f, 1.0f);
  D3DXMATRIX inverse;
  if (!D3DXMatrixInverse(&inverse, nullptr, &world)) return false;
  D3DXVECTOR3 p, q;
  const D3DXVECTOR3 rim = centre + unitZ * radius;
  D3DXVec3TransformCoord(&p, &centre, &inverse);
  D3DXVec3TransformCoord(&q, &rim, &inverse);
  const D3DXVECTOR3 boxRadius = q - p;
  return D3DXVec3LengthSq(&boxRadius) >= SquaredDistanceToBox(boxMin, boxMax, p);
}

// Yaw in [-pi/2, 3pi/2), 0 when x and y are both 0 (the direction need not be unit length for it).
// Pitch -asin(z), 0 when |z| > 1.
inline void DirectionToAngles(const D3DXVECTOR3& direction, float* yaw, float* pitch) {
  if (yaw) {
    const float s = std::asin(direction.y / std::sqrt(direction.x * direction.x + direction.y * direction.y));
    if (std::isnan(s)) *yaw = 0.0f;
    else *yaw = direction.x >= 0.0f ? s : geometry_constants::kPi - s;
  }
  if (pitch) {
    const float p = -std::asin(direction.z);
    *pitch = std::isnan(p) ? 0.0f : p;
  }
}

inline D3DXVECTOR3* AnglesToDirection(D3DXVECTOR3* out, float yaw, float pitch) {
  D3DXMATRIX rotationPitch, rotationYaw, rotation;
  D3DXMatrixRotationY(&rotationPitch, pitch);
  D3DXMatrixRotationZ(&rotationYaw, yaw);
  D3DXMatrixMultiply(&rotation, &rotationPitch, &rotationYaw);
  const D3DXVECTOR3 unitX(1.0f, 0.0f, 0.0f);
  return D3DXVec3TransformCoord(out, &unitX, &rotation);
}

// Not wrapped into any range; a difference of exactly pi is not wrapped either.
inline float LerpAngle(float from, float to, float t) {
  float d = to - from;
  const float size = std::fabs(d);
  if (size > geometry_constants::kPi)
    d = d >= 0.0f ? -(geometry_constants::kTwoPi - size) : (geometry_constants::kTwoPi - size);
  return from + d * t;
}

// Through the angles of both directions: the result always has length 1.
inline D3DXVECTOR3* LerpDirection(D3DXVECTOR3* out, const D3DXVECTOR3& from, const D3DXVECTOR3& to, float t) {
  D3DXVECTOR3 a, b;
  D3DXVec3Normalize(&a, &from);
  D3DXVec3Normalize(&b, &to);
  float yaw0, pitch0, yaw1, pitch1;
  DirectionToAngles(a, &yaw0, &pitch0);
  DirectionToAngles(b, &yaw1, &pitch1);
  return AnglesToDirection(out, LerpAngle(yaw0, yaw1, t), LerpAngle(pitch0, pitch1, t));
}
