// D3DX plane functions. A plane (a, b, c, d) holds the points p with a·x + b·y + c·z + d = 0.
#include <d3dx9math.h>

D3DXPLANE* D3DXPlaneFromPointNormal(D3DXPLANE* out, const D3DXVECTOR3* point, const D3DXVECTOR3* normal) {
  *out = D3DXPLANE(normal->x, normal->y, normal->z, -D3DXVec3Dot(point, normal));
  return out;
}

D3DXPLANE* D3DXPlaneFromPoints(D3DXPLANE* out, const D3DXVECTOR3* p1, const D3DXVECTOR3* p2,
                               const D3DXVECTOR3* p3) {
  D3DXVECTOR3 e1 = *p2 - *p1, e2 = *p3 - *p1, normal;
  D3DXVec3Cross(&normal, &e1, &e2);
  D3DXVec3Normalize(&normal, &normal);
  return D3DXPlaneFromPointNormal(out, p1, &normal);
}

D3DXPLANE* D3DXPlaneNormalize(D3DXPLANE* out, const D3DXPLANE* p) {
  FLOAT len = sqrtf(p->a * p->a + p->b * p->b + p->c * p->c);
  *out = len == 0.0f ? D3DXPLANE(0, 0, 0, 0) : D3DXPLANE(p->a / len, p->b / len, p->c / len, p->d / len);
  return out;
}

D3DXPLANE* D3DXPlaneTransform(D3DXPLANE* out, const D3DXPLANE* p, const D3DXMATRIX* m) {
  D3DXVECTOR4 v(p->a, p->b, p->c, p->d);
  D3DXVec4Transform(&v, &v, m);
  *out = D3DXPLANE(v.x, v.y, v.z, v.w);
  return out;
}
