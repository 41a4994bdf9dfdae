// D3DX quaternion functions. A quaternion (x, y, z, w) = (axis · sin(angle/2), cos(angle/2)).
#include <d3dx9math.h>

D3DXQUATERNION* D3DXQuaternionRotationAxis(D3DXQUATERNION* out, const D3DXVECTOR3* axis, FLOAT angle) {
  D3DXVECTOR3 v;
  D3DXVec3Normalize(&v, axis);
  FLOAT s = sinf(angle * 0.5f);
  *out = D3DXQUATERNION(v.x * s, v.y * s, v.z * s, cosf(angle * 0.5f));
  return out;
}

D3DXQUATERNION* D3DXQuaternionMultiply(D3DXQUATERNION* out, const D3DXQUATERNION* q1, const D3DXQUATERNION* q2) {
  // The Hamilton product q2 · q1, so q1's rotation comes first.
  const D3DXQUATERNION a = *q2, b = *q1;
  *out = D3DXQUATERNION(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                        a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                        a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
                        a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
  return out;
}

D3DXQUATERNION* D3DXQuaternionNormalize(D3DXQUATERNION* out, const D3DXQUATERNION* q) {
  FLOAT len = D3DXQuaternionLength(q);
  *out = len == 0.0f ? D3DXQUATERNION(0, 0, 0, 0) : D3DXQUATERNION(q->x / len, q->y / len, q->z / len, q->w / len);
  return out;
}

D3DXQUATERNION* D3DXQuaternionSlerp(D3DXQUATERNION* out, const D3DXQUATERNION* q1, const D3DXQUATERNION* q2,
                                    FLOAT t) {
  D3DXQUATERNION from = *q1, to = *q2;
  FLOAT cosine = D3DXQuaternionDot(&from, &to);
  // q and −q are the same rotation: take the one on the shorter arc.
  if (cosine < 0.0f) {
    cosine = -cosine;
    to = -to;
  }
  FLOAT w1 = 1.0f - t, w2 = t;
  if (cosine < 0.9999f) {  // rotations within ~1.6° interpolate linearly: the sine would divide by ~0
    FLOAT theta = acosf(cosine);
    FLOAT inv = 1.0f / sinf(theta);
    w1 = sinf((1.0f - t) * theta) * inv;
    w2 = sinf(t * theta) * inv;
  }
  *out = D3DXQUATERNION(w1 * from.x + w2 * to.x, w1 * from.y + w2 * to.y, w1 * from.z + w2 * to.z,
                        w1 * from.w + w2 * to.w);
  return out;
}
