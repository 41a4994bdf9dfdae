// D3DX matrix functions (row vectors: A × B applies A first; translation in the fourth row).
//
//   - product, determinant, inverse, transpose
//   - translation, scaling, rotations (axes, axis-angle, quaternion, yaw-pitch-roll)
//   - composed transformation
//   - projections and view (left-handed), reflection
#include <d3dx9math.h>

#include <cmath>

// ---- product, determinant, inverse, transpose ----

D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b) {
  D3DXMATRIX r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] + a->m[i][2] * b->m[2][j] + a->m[i][3] * b->m[3][j];
  *out = r;
  return out;
}

namespace {

// The 2×2 minors of rows 0-1 (lo) and rows 2-3 (hi), and the cofactor matrix built from them.
struct Cofactors {
  FLOAT c[4][4];
  FLOAT det;
};

Cofactors ComputeCofactors(const D3DXMATRIX& m) {
  const FLOAT(*a)[4] = m.m;
  FLOAT s0 = a[0][0] * a[1][1] - a[1][0] * a[0][1];
  FLOAT s1 = a[0][0] * a[1][2] - a[1][0] * a[0][2];
  FLOAT s2 = a[0][0] * a[1][3] - a[1][0] * a[0][3];
  FLOAT s3 = a[0][1] * a[1][2] - a[1][1] * a[0][2];
  FLOAT s4 = a[0][1] * a[1][3] - a[1][1] * a[0][3];
  FLOAT s5 = a[0][2] * a[1][3] - a[1][2] * a[0][3];
  FLOAT c5 = a[2][2] * a[3][3] - a[3][2] * a[2][3];
  FLOAT c4 = a[2][1] * a[3][3] - a[3][1] * a[2][3];
  FLOAT c3 = a[2][1] * a[3][2] - a[3][1] * a[2][2];
  FLOAT c2 = a[2][0] * a[3][3] - a[3][0] * a[2][3];
  FLOAT c1 = a[2][0] * a[3][2] - a[3][0] * a[2][2];
  FLOAT c0 = a[2][0] * a[3][1] - a[3][0] * a[2][1];
  Cofactors r;
  r.det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
  // Adjugate (transposed cofactors), laid out as the inverse before the division.
  r.c[0][0] = a[1][1] * c5 - a[1][2] * c4 + a[1][3] * c3;
  r.c[0][1] = -a[0][1] * c5 + a[0][2] * c4 - a[0][3] * c3;
  r.c[0][2] = a[3][1] * s5 - a[3][2] * s4 + a[3][3] * s3;
  r.c[0][3] = -a[2][1] * s5 + a[2][2] * s4 - a[2][3] * s3;
  r.c[1][0] = -a[1][0] * c5 + a[1][2] * c2 - a[1][3] * c1;
  r.c[1][1] = a[0][0] * c5 - a[0][2] * c2 + a[0][3] * c1;
  r.c[1][2] = -a[3][0] * s5 + a[3][2] * s2 - a[3][3] * s1;
  r.c[1][3] = a[2][0] * s5 - a[2][2] * s2 + a[2][3] * s1;
  r.c[2][0] = a[1][0] * c4 - a[1][1] * c2 + a[1][3] * c0;
  r.c[2][1] = -a[0][0] * c4 + a[0][1] * c2 - a[0][3] * c0;
  r.c[2][2] = a[3][0] * s4 - a[3][1] * s2 + a[3][3] * s0;
  r.c[2][3] = -a[2][0] * s4 + a[2][1] * s2 - a[2][3] * s0;
  r.c[3][0] = -a[1][0] * c3 + a[1][1] * c1 - a[1][2] * c0;
  r.c[3][1] = a[0][0] * c3 - a[0][1] * c1 + a[0][2] * c0;
  r.c[3][2] = -a[3][0] * s3 + a[3][1] * s1 - a[3][2] * s0;
  r.c[3][3] = a[2][0] * s3 - a[2][1] * s1 + a[2][2] * s0;
  return r;
}

}  // namespace

FLOAT D3DXMatrixDeterminant(const D3DXMATRIX* m) { return ComputeCofactors(*m).det; }

D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, FLOAT* determinant, const D3DXMATRIX* m) {
  Cofactors cf = ComputeCofactors(*m);
  if (determinant) *determinant = cf.det;
  FLOAT inv = 1.0f / cf.det;
  if (cf.det == 0.0f || !std::isfinite(inv)) return nullptr;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out->m[i][j] = cf.c[i][j] * inv;
  return out;
}

D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m) {
  D3DXMATRIX r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.m[i][j] = m->m[j][i];
  *out = r;
  return out;
}

// ---- translation, scaling, rotations ----

D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, FLOAT x, FLOAT y, FLOAT z) {
  *out = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1);
  return out;
}

D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, FLOAT sx, FLOAT sy, FLOAT sz) {
  *out = D3DXMATRIX(sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, sz, 0, 0, 0, 0, 1);
  return out;
}

D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, FLOAT angle) {
  FLOAT s = sinf(angle), c = cosf(angle);
  *out = D3DXMATRIX(1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1);
  return out;
}

D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, FLOAT angle) {
  FLOAT s = sinf(angle), c = cosf(angle);
  *out = D3DXMATRIX(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1);
  return out;
}

D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, FLOAT angle) {
  FLOAT s = sinf(angle), c = cosf(angle);
  *out = D3DXMATRIX(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
  return out;
}

D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* out, const D3DXVECTOR3* axis, FLOAT angle) {
  D3DXVECTOR3 v;
  D3DXVec3Normalize(&v, axis);
  FLOAT s = sinf(angle), c = cosf(angle), t = 1.0f - c;
  *out = D3DXMATRIX(t * v.x * v.x + c, t * v.x * v.y + s * v.z, t * v.x * v.z - s * v.y, 0,
                    t * v.x * v.y - s * v.z, t * v.y * v.y + c, t * v.y * v.z + s * v.x, 0,
                    t * v.x * v.z + s * v.y, t * v.y * v.z - s * v.x, t * v.z * v.z + c, 0,
                    0, 0, 0, 1);
  return out;
}

D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* out, const D3DXQUATERNION* q) {
  FLOAT x = q->x, y = q->y, z = q->z, w = q->w;
  *out = D3DXMATRIX(1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), 0,
                    2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w), 0,
                    2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y), 0,
                    0, 0, 0, 1);
  return out;
}

D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* out, FLOAT yaw, FLOAT pitch, FLOAT roll) {
  D3DXMATRIX z, x, y;
  D3DXMatrixRotationZ(&z, roll);
  D3DXMatrixRotationX(&x, pitch);
  D3DXMatrixRotationY(&y, yaw);
  D3DXMatrixMultiply(&z, &z, &x);
  return D3DXMatrixMultiply(out, &z, &y);
}

// ---- composed transformation ----

D3DXMATRIX* D3DXMatrixTransformation(D3DXMATRIX* out, const D3DXVECTOR3* scalingCenter,
                                     const D3DXQUATERNION* scalingRotation, const D3DXVECTOR3* scaling,
                                     const D3DXVECTOR3* rotationCenter, const D3DXQUATERNION* rotation,
                                     const D3DXVECTOR3* translation) {
  D3DXMATRIX r, t;
  D3DXMatrixIdentity(&r);
  // Scale about the scaling centre, along the axes turned by the scaling rotation.
  if (scaling) {
    if (scalingCenter) {
      D3DXMatrixTranslation(&t, -scalingCenter->x, -scalingCenter->y, -scalingCenter->z);
      D3DXMatrixMultiply(&r, &r, &t);
    }
    D3DXMATRIX rotate, unrotate;
    if (scalingRotation) {
      D3DXMatrixRotationQuaternion(&rotate, scalingRotation);
      D3DXMatrixTranspose(&unrotate, &rotate);  // a rotation's inverse
      D3DXMatrixMultiply(&r, &r, &unrotate);
    }
    D3DXMatrixScaling(&t, scaling->x, scaling->y, scaling->z);
    D3DXMatrixMultiply(&r, &r, &t);
    if (scalingRotation) D3DXMatrixMultiply(&r, &r, &rotate);
    if (scalingCenter) {
      D3DXMatrixTranslation(&t, scalingCenter->x, scalingCenter->y, scalingCenter->z);
      D3DXMatrixMultiply(&r, &r, &t);
    }
  }
  // Rotate about the rotation centre.
  if (rotation) {
    if (rotationCenter) {
      D3DXMatrixTranslation(&t, -rotationCenter->x, -rotationCenter->y, -rotationCenter->z);
      D3DXMatrixMultiply(&r, &r, &t);
    }
    D3DXMatrixRotationQuaternion(&t, rotation);
    D3DXMatrixMultiply(&r, &r, &t);
    if (rotationCenter) {
      D3DXMatrixTranslation(&t, rotationCenter->x, rotationCenter->y, rotationCenter->z);
      D3DXMatrixMultiply(&r, &r, &t);
    }
  }
  if (translation) {
    D3DXMatrixTranslation(&t, translation->x, translation->y, translation->z);
    D3DXMatrixMultiply(&r, &r, &t);
  }
  *out = r;
  return out;
}

// ---- projections, view, reflection ----

D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, FLOAT fovy, FLOAT aspect, FLOAT zn, FLOAT zf) {
  FLOAT yScale = 1.0f / tanf(fovy * 0.5f);
  FLOAT xScale = yScale / aspect;
  FLOAT q = zf / (zf - zn);
  *out = D3DXMATRIX(xScale, 0, 0, 0, 0, yScale, 0, 0, 0, 0, q, 1, 0, 0, -zn * q, 0);
  return out;
}

D3DXMATRIX* D3DXMatrixOrthoLH(D3DXMATRIX* out, FLOAT w, FLOAT h, FLOAT zn, FLOAT zf) {
  *out = D3DXMATRIX(2.0f / w, 0, 0, 0, 0, 2.0f / h, 0, 0, 0, 0, 1.0f / (zf - zn), 0, 0, 0, zn / (zn - zf), 1);
  return out;
}

D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up) {
  D3DXVECTOR3 xaxis, yaxis, zaxis = *at - *eye;
  D3DXVec3Normalize(&zaxis, &zaxis);
  D3DXVec3Cross(&xaxis, up, &zaxis);
  D3DXVec3Normalize(&xaxis, &xaxis);
  D3DXVec3Cross(&yaxis, &zaxis, &xaxis);
  *out = D3DXMATRIX(xaxis.x, yaxis.x, zaxis.x, 0, xaxis.y, yaxis.y, zaxis.y, 0, xaxis.z, yaxis.z, zaxis.z, 0,
                    -D3DXVec3Dot(&xaxis, eye), -D3DXVec3Dot(&yaxis, eye), -D3DXVec3Dot(&zaxis, eye), 1);
  return out;
}

D3DXMATRIX* D3DXMatrixReflect(D3DXMATRIX* out, const D3DXPLANE* plane) {
  D3DXPLANE p;
  D3DXPlaneNormalize(&p, plane);
  FLOAT a = p.a, b = p.b, c = p.c, d = p.d;
  *out = D3DXMATRIX(1 - 2 * a * a, -2 * a * b, -2 * a * c, 0,
                    -2 * a * b, 1 - 2 * b * b, -2 * b * c, 0,
                    -2 * a * c, -2 * b * c, 1 - 2 * c * c, 0,
                    -2 * a * d, -2 * b * d, -2 * c * d, 1);
  return out;
}
