// D3DX 9 maths: vectors, matrices, quaternions, planes and colours, with the D3DX conventions.
//
//   - constants and angle conversion
//   - types: D3DXVECTOR2/3/4, D3DXMATRIX, D3DXQUATERNION, D3DXPLANE, D3DXCOLOR
//   - inline functions (length, dot, cross, lerp, arithmetic, identity)
//   - functions of platform/d3dx9/math: vectors, matrices, quaternions, planes
//
// Conventions: points are row vectors, so A × B applies A first and the translation is the fourth
// row; single precision throughout. Every function returns its output pointer and accepts an
// output that is also one of its inputs. A zero vector, quaternion or plane normal normalises to
// zero. The operator bodies are in d3dx9math.inl.
#pragma once

#include <d3d9types.h>
#include <math.h>

// ---- constants and angle conversion ----

#define D3DX_PI ((FLOAT)3.141592654f)
#define D3DX_1BYPI ((FLOAT)0.318309886f)
#define D3DXToRadian(degree) ((degree) * (D3DX_PI / 180.0f))
#define D3DXToDegree(radian) ((radian) * (180.0f / D3DX_PI))

// ---- types ----

struct D3DXVECTOR2 {
  FLOAT x, y;

  D3DXVECTOR2() = default;
  D3DXVECTOR2(const FLOAT* f);
  D3DXVECTOR2(FLOAT x, FLOAT y);

  operator FLOAT*();
  operator const FLOAT*() const;

  D3DXVECTOR2& operator+=(const D3DXVECTOR2& v);
  D3DXVECTOR2& operator-=(const D3DXVECTOR2& v);
  D3DXVECTOR2& operator*=(FLOAT f);
  D3DXVECTOR2& operator/=(FLOAT f);

  D3DXVECTOR2 operator+() const;
  D3DXVECTOR2 operator-() const;
  D3DXVECTOR2 operator+(const D3DXVECTOR2& v) const;
  D3DXVECTOR2 operator-(const D3DXVECTOR2& v) const;
  D3DXVECTOR2 operator*(FLOAT f) const;
  D3DXVECTOR2 operator/(FLOAT f) const;
  friend D3DXVECTOR2 operator*(FLOAT f, const D3DXVECTOR2& v);

  bool operator==(const D3DXVECTOR2& v) const;
  bool operator!=(const D3DXVECTOR2& v) const;
};

struct D3DXVECTOR3 : public D3DVECTOR {
  D3DXVECTOR3() = default;
  D3DXVECTOR3(const FLOAT* f);
  D3DXVECTOR3(const D3DVECTOR& v);
  D3DXVECTOR3(FLOAT x, FLOAT y, FLOAT z);

  operator FLOAT*();
  operator const FLOAT*() const;

  D3DXVECTOR3& operator+=(const D3DXVECTOR3& v);
  D3DXVECTOR3& operator-=(const D3DXVECTOR3& v);
  D3DXVECTOR3& operator*=(FLOAT f);
  D3DXVECTOR3& operator/=(FLOAT f);

  D3DXVECTOR3 operator+() const;
  D3DXVECTOR3 operator-() const;
  D3DXVECTOR3 operator+(const D3DXVECTOR3& v) const;
  D3DXVECTOR3 operator-(const D3DXVECTOR3& v) const;
  D3DXVECTOR3 operator*(FLOAT f) const;
  D3DXVECTOR3 operator/(FLOAT f) const;
  friend D3DXVECTOR3 operator*(FLOAT f, const D3DXVECTOR3& v);

  bool operator==(const D3DXVECTOR3& v) const;
  bool operator!=(const D3DXVECTOR3& v) const;
};

struct D3DXVECTOR4 {
  FLOAT x, y, z, w;

  D3DXVECTOR4() = default;
  D3DXVECTOR4(const FLOAT* f);
  D3DXVECTOR4(const D3DVECTOR& xyz, FLOAT w);
  D3DXVECTOR4(FLOAT x, FLOAT y, FLOAT z, FLOAT w);

  operator FLOAT*();
  operator const FLOAT*() const;

  D3DXVECTOR4& operator+=(const D3DXVECTOR4& v);
  D3DXVECTOR4& operator-=(const D3DXVECTOR4& v);
  D3DXVECTOR4& operator*=(FLOAT f);
  D3DXVECTOR4& operator/=(FLOAT f);

  D3DXVECTOR4 operator+() const;
  D3DXVECTOR4 operator-() const;
  D3DXVECTOR4 operator+(const D3DXVECTOR4& v) const;
  D3DXVECTOR4 operator-(const D3DXVECTOR4& v) const;
  D3DXVECTOR4 operator*(FLOAT f) const;
  D3DXVECTOR4 operator/(FLOAT f) const;
  friend D3DXVECTOR4 operator*(FLOAT f, const D3DXVECTOR4& v);

  bool operator==(const D3DXVECTOR4& v) const;
  bool operator!=(const D3DXVECTOR4& v) const;
};

struct D3DXMATRIX : public D3DMATRIX {
  D3DXMATRIX() = default;
  D3DXMATRIX(const FLOAT* f);
  D3DXMATRIX(const D3DMATRIX& m);
  D3DXMATRIX(FLOAT f11, FLOAT f12, FLOAT f13, FLOAT f14, FLOAT f21, FLOAT f22, FLOAT f23, FLOAT f24, FLOAT f31,
             FLOAT f32, FLOAT f33, FLOAT f34, FLOAT f41, FLOAT f42, FLOAT f43, FLOAT f44);

  FLOAT& operator()(UINT row, UINT col);
  FLOAT operator()(UINT row, UINT col) const;

  operator FLOAT*();
  operator const FLOAT*() const;

  D3DXMATRIX& operator*=(const D3DXMATRIX& m);
  D3DXMATRIX& operator+=(const D3DXMATRIX& m);
  D3DXMATRIX& operator-=(const D3DXMATRIX& m);
  D3DXMATRIX& operator*=(FLOAT f);
  D3DXMATRIX& operator/=(FLOAT f);

  D3DXMATRIX operator+() const;
  D3DXMATRIX operator-() const;
  D3DXMATRIX operator*(const D3DXMATRIX& m) const;  // this first, then m
  D3DXMATRIX operator+(const D3DXMATRIX& m) const;
  D3DXMATRIX operator-(const D3DXMATRIX& m) const;
  D3DXMATRIX operator*(FLOAT f) const;
  D3DXMATRIX operator/(FLOAT f) const;
  friend D3DXMATRIX operator*(FLOAT f, const D3DXMATRIX& m);

  bool operator==(const D3DXMATRIX& m) const;
  bool operator!=(const D3DXMATRIX& m) const;
};

struct D3DXQUATERNION {
  FLOAT x, y, z, w;

  D3DXQUATERNION() = default;
  D3DXQUATERNION(const FLOAT* f);
  D3DXQUATERNION(FLOAT x, FLOAT y, FLOAT z, FLOAT w);

  operator FLOAT*();
  operator const FLOAT*() const;

  D3DXQUATERNION& operator+=(const D3DXQUATERNION& q);
  D3DXQUATERNION& operator-=(const D3DXQUATERNION& q);
  D3DXQUATERNION& operator*=(const D3DXQUATERNION& q);
  D3DXQUATERNION& operator*=(FLOAT f);
  D3DXQUATERNION& operator/=(FLOAT f);

  D3DXQUATERNION operator+() const;
  D3DXQUATERNION operator-() const;
  D3DXQUATERNION operator+(const D3DXQUATERNION& q) const;
  D3DXQUATERNION operator-(const D3DXQUATERNION& q) const;
  D3DXQUATERNION operator*(const D3DXQUATERNION& q) const;  // as D3DXQuaternionMultiply(this, q)
  D3DXQUATERNION operator*(FLOAT f) const;
  D3DXQUATERNION operator/(FLOAT f) const;
  friend D3DXQUATERNION operator*(FLOAT f, const D3DXQUATERNION& q);

  bool operator==(const D3DXQUATERNION& q) const;
  bool operator!=(const D3DXQUATERNION& q) const;
};

// ax + by + cz + d = 0
struct D3DXPLANE {
  FLOAT a, b, c, d;

  D3DXPLANE() = default;
  D3DXPLANE(const FLOAT* f);
  D3DXPLANE(FLOAT a, FLOAT b, FLOAT c, FLOAT d);

  operator FLOAT*();
  operator const FLOAT*() const;

  D3DXPLANE& operator*=(FLOAT f);
  D3DXPLANE& operator/=(FLOAT f);

  D3DXPLANE operator+() const;
  D3DXPLANE operator-() const;
  D3DXPLANE operator*(FLOAT f) const;
  D3DXPLANE operator/(FLOAT f) const;
  friend D3DXPLANE operator*(FLOAT f, const D3DXPLANE& p);

  bool operator==(const D3DXPLANE& p) const;
  bool operator!=(const D3DXPLANE& p) const;
};

struct D3DXCOLOR {
  FLOAT r, g, b, a;

  D3DXCOLOR() = default;
  D3DXCOLOR(DWORD argb);  // 8 bits per channel, alpha in bits 24-31
  D3DXCOLOR(const FLOAT* f);
  D3DXCOLOR(const D3DCOLORVALUE& c);
  D3DXCOLOR(FLOAT r, FLOAT g, FLOAT b, FLOAT a);

  // Each channel: 255 at 1 or more, 0 at 0 or less (and for NaN), else c × 255 rounded.
  operator DWORD() const;
  operator FLOAT*();
  operator const FLOAT*() const;
  operator D3DCOLORVALUE*();
  operator const D3DCOLORVALUE*() const;
  operator D3DCOLORVALUE&();
  operator const D3DCOLORVALUE&() const;

  D3DXCOLOR& operator+=(const D3DXCOLOR& c);
  D3DXCOLOR& operator-=(const D3DXCOLOR& c);
  D3DXCOLOR& operator*=(FLOAT f);
  D3DXCOLOR& operator/=(FLOAT f);

  D3DXCOLOR operator+() const;
  D3DXCOLOR operator-() const;
  D3DXCOLOR operator+(const D3DXCOLOR& c) const;
  D3DXCOLOR operator-(const D3DXCOLOR& c) const;
  D3DXCOLOR operator*(FLOAT f) const;
  D3DXCOLOR operator/(FLOAT f) const;
  friend D3DXCOLOR operator*(FLOAT f, const D3DXCOLOR& c);

  bool operator==(const D3DXCOLOR& c) const;
  bool operator!=(const D3DXCOLOR& c) const;
};

typedef D3DXVECTOR2* LPD3DXVECTOR2;
typedef D3DXVECTOR3* LPD3DXVECTOR3;
typedef D3DXVECTOR4* LPD3DXVECTOR4;
typedef D3DXMATRIX* LPD3DXMATRIX;
typedef D3DXQUATERNION* LPD3DXQUATERNION;
typedef D3DXPLANE* LPD3DXPLANE;
typedef D3DXCOLOR* LPD3DXCOLOR;

// ---- inline functions ----

inline FLOAT D3DXVec2Length(const D3DXVECTOR2* v);
inline FLOAT D3DXVec2LengthSq(const D3DXVECTOR2* v);
inline FLOAT D3DXVec2Dot(const D3DXVECTOR2* a, const D3DXVECTOR2* b);
inline FLOAT D3DXVec2CCW(const D3DXVECTOR2* a, const D3DXVECTOR2* b);  // z of the 3D cross product
inline D3DXVECTOR2* D3DXVec2Add(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b);
inline D3DXVECTOR2* D3DXVec2Subtract(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b);
inline D3DXVECTOR2* D3DXVec2Minimize(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b);
inline D3DXVECTOR2* D3DXVec2Maximize(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b);
inline D3DXVECTOR2* D3DXVec2Scale(D3DXVECTOR2* out, const D3DXVECTOR2* v, FLOAT s);
inline D3DXVECTOR2* D3DXVec2Lerp(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b, FLOAT s);

inline FLOAT D3DXVec3Length(const D3DXVECTOR3* v);
inline FLOAT D3DXVec3LengthSq(const D3DXVECTOR3* v);
inline FLOAT D3DXVec3Dot(const D3DXVECTOR3* a, const D3DXVECTOR3* b);
inline D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b);
inline D3DXVECTOR3* D3DXVec3Add(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b);
inline D3DXVECTOR3* D3DXVec3Subtract(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b);
inline D3DXVECTOR3* D3DXVec3Minimize(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b);
inline D3DXVECTOR3* D3DXVec3Maximize(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b);
inline D3DXVECTOR3* D3DXVec3Scale(D3DXVECTOR3* out, const D3DXVECTOR3* v, FLOAT s);
inline D3DXVECTOR3* D3DXVec3Lerp(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b, FLOAT s);

inline FLOAT D3DXVec4Length(const D3DXVECTOR4* v);
inline FLOAT D3DXVec4LengthSq(const D3DXVECTOR4* v);
inline FLOAT D3DXVec4Dot(const D3DXVECTOR4* a, const D3DXVECTOR4* b);
inline D3DXVECTOR4* D3DXVec4Add(D3DXVECTOR4* out, const D3DXVECTOR4* a, const D3DXVECTOR4* b);
inline D3DXVECTOR4* D3DXVec4Subtract(D3DXVECTOR4* out, const D3DXVECTOR4* a, const D3DXVECTOR4* b);
inline D3DXVECTOR4* D3DXVec4Minimize(D3DXVECTOR4* out, const D3DXVECTOR4* a, const D3DXVECTOR4* b);
inline D3DXVECTOR4* D3DXVec4Maximize(D3DXVECTOR4* out, const D3DXVECTOR4* a, const D3DXVECTOR4* b);
inline D3DXVECTOR4* D3DXVec4Scale(D3DXVECTOR4* out, const D3DXVECTOR4* v, FLOAT s);
inline D3DXVECTOR4* D3DXVec4Lerp(D3DXVECTOR4* out, const D3DXVECTOR4* a, const D3DXVECTOR4* b, FLOAT s);

inline D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out);
inline BOOL D3DXMatrixIsIdentity(const D3DXMATRIX* m);

inline FLOAT D3DXQuaternionLength(const D3DXQUATERNION* q);
inline FLOAT D3DXQuaternionLengthSq(const D3DXQUATERNION* q);
inline FLOAT D3DXQuaternionDot(const D3DXQUATERNION* a, const D3DXQUATERNION* b);
inline D3DXQUATERNION* D3DXQuaternionIdentity(D3DXQUATERNION* out);
inline BOOL D3DXQuaternionIsIdentity(const D3DXQUATERNION* q);
inline D3DXQUATERNION* D3DXQuaternionConjugate(D3DXQUATERNION* out, const D3DXQUATERNION* q);

inline FLOAT D3DXPlaneDot(const D3DXPLANE* p, const D3DXVECTOR4* v);
inline FLOAT D3DXPlaneDotCoord(const D3DXPLANE* p, const D3DXVECTOR3* v);   // a·x + b·y + c·z + d
inline FLOAT D3DXPlaneDotNormal(const D3DXPLANE* p, const D3DXVECTOR3* v);  // a·x + b·y + c·z
inline D3DXPLANE* D3DXPlaneScale(D3DXPLANE* out, const D3DXPLANE* p, FLOAT s);

inline D3DXCOLOR* D3DXColorNegative(D3DXCOLOR* out, const D3DXCOLOR* c);  // 1 − rgb, alpha kept
inline D3DXCOLOR* D3DXColorAdd(D3DXCOLOR* out, const D3DXCOLOR* a, const D3DXCOLOR* b);
inline D3DXCOLOR* D3DXColorSubtract(D3DXCOLOR* out, const D3DXCOLOR* a, const D3DXCOLOR* b);
inline D3DXCOLOR* D3DXColorScale(D3DXCOLOR* out, const D3DXCOLOR* c, FLOAT s);
inline D3DXCOLOR* D3DXColorModulate(D3DXCOLOR* out, const D3DXCOLOR* a, const D3DXCOLOR* b);
inline D3DXCOLOR* D3DXColorLerp(D3DXCOLOR* out, const D3DXCOLOR* a, const D3DXCOLOR* b, FLOAT s);

// ---- vectors (vectors.cpp) ----

D3DXVECTOR2* D3DXVec2Normalize(D3DXVECTOR2* out, const D3DXVECTOR2* v);
D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v);
D3DXVECTOR4* D3DXVec4Normalize(D3DXVECTOR4* out, const D3DXVECTOR4* v);
// (x, y, z, 1) × m, divided by the resulting w.
D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m);
// (x, y, z, 0) × m: the fourth row (translation) plays no part.
D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m);
// (x, y, z, 1) × m, w kept.
D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* out, const D3DXVECTOR3* v, const D3DXMATRIX* m);
D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* out, const D3DXVECTOR4* v, const D3DXMATRIX* m);
// Uniform Catmull-Rom spline through v1 (s = 0) and v2 (s = 1).
D3DXVECTOR3* D3DXVec3CatmullRom(D3DXVECTOR3* out, const D3DXVECTOR3* v0, const D3DXVECTOR3* v1,
                                const D3DXVECTOR3* v2, const D3DXVECTOR3* v3, FLOAT s);

// ---- matrices (matrix.cpp) ----

D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b);  // a first
FLOAT D3DXMatrixDeterminant(const D3DXMATRIX* m);
// NULL (and out untouched) when m is singular; the determinant is optional.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, FLOAT* determinant, const D3DXMATRIX* m);
D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m);
D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, FLOAT x, FLOAT y, FLOAT z);
D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, FLOAT sx, FLOAT sy, FLOAT sz);
D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, FLOAT angle);  // (0, 1, 0) -> (0, cos, sin)
D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, FLOAT angle);  // (1, 0, 0) -> (cos, 0, −sin)
D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, FLOAT angle);  // (1, 0, 0) -> (cos, sin, 0)
D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* out, const D3DXVECTOR3* axis, FLOAT angle);  // axis normalised
D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* out, const D3DXQUATERNION* q);
// RotationZ(roll) × RotationX(pitch) × RotationY(yaw): roll first, then pitch, then yaw.
D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* out, FLOAT yaw, FLOAT pitch, FLOAT roll);
// Sc⁻¹ × Sr⁻¹ × S × Sr × Sc × Rc⁻¹ × R × Rc × T; a null argument stands for no transform.
D3DXMATRIX* D3DXMatrixTransformation(D3DXMATRIX* out, const D3DXVECTOR3* scalingCenter,
                                     const D3DXQUATERNION* scalingRotation, const D3DXVECTOR3* scaling,
                                     const D3DXVECTOR3* rotationCenter, const D3DXQUATERNION* rotation,
                                     const D3DXVECTOR3* translation);
D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, FLOAT fovy, FLOAT aspect, FLOAT zn, FLOAT zf);
D3DXMATRIX* D3DXMatrixOrthoLH(D3DXMATRIX* out, FLOAT w, FLOAT h, FLOAT zn, FLOAT zf);
D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up);
// Reflection in the plane (normalised first).
D3DXMATRIX* D3DXMatrixReflect(D3DXMATRIX* out, const D3DXPLANE* plane);

// ---- quaternions (quaternion.cpp) ----

D3DXQUATERNION* D3DXQuaternionRotationAxis(D3DXQUATERNION* out, const D3DXVECTOR3* axis, FLOAT angle);
// The rotation q1 followed by q2 (the product q2 · q1).
D3DXQUATERNION* D3DXQuaternionMultiply(D3DXQUATERNION* out, const D3DXQUATERNION* q1, const D3DXQUATERNION* q2);
D3DXQUATERNION* D3DXQuaternionNormalize(D3DXQUATERNION* out, const D3DXQUATERNION* q);
// Spherical interpolation along the shorter arc.
D3DXQUATERNION* D3DXQuaternionSlerp(D3DXQUATERNION* out, const D3DXQUATERNION* q1, const D3DXQUATERNION* q2,
                                    FLOAT t);

// ---- planes (plane.cpp) ----

// Normal = normalised (p2 − p1) × (p3 − p1), through p1.
D3DXPLANE* D3DXPlaneFromPoints(D3DXPLANE* out, const D3DXVECTOR3* p1, const D3DXVECTOR3* p2,
                               const D3DXVECTOR3* p3);
// (a, b, c) = normal as given, d = −point · normal.
D3DXPLANE* D3DXPlaneFromPointNormal(D3DXPLANE* out, const D3DXVECTOR3* point, const D3DXVECTOR3* normal);
D3DXPLANE* D3DXPlaneNormalize(D3DXPLANE* out, const D3DXPLANE* p);
// (a, b, c, d) × m; m is the inverse transpose of the transform applied to the points.
D3DXPLANE* D3DXPlaneTransform(D3DXPLANE* out, const D3DXPLANE* p, const D3DXMATRIX* m);

#include <d3dx9math.inl>
