#include "engine/scene/FrustumPlanes.h"

FrustumPlanes ScenePlanes = {};

void ExtractFrustumPlanes(D3DXPLANE planes[6], const D3DXMATRIX& m) {
  const D3DXPLANE c1(m._11, m._21, m._31, m._41);
  const D3DXPLANE c2(m._12, m._22, m._32, m._42);
  const D3DXPLANE c3(m._13, m._23, m._33, m._43);
  const D3DXPLANE c4(m._14, m._24, m._34, m._44);
  planes[0] = D3DXPLANE(c1.a + c4.a, c1.b + c4.b, c1.c + c4.c, c1.d + c4.d);
  planes[1] = D3DXPLANE(c4.a - c1.a, c4.b - c1.b, c4.c - c1.c, c4.d - c1.d);
  planes[2] = D3DXPLANE(c4.a - c2.a, c4.b - c2.b, c4.c - c2.c, c4.d - c2.d);
  planes[3] = D3DXPLANE(c4.a + c2.a, c4.b + c2.b, c4.c + c2.c, c4.d + c2.d);
  planes[4] = c3;
  planes[5] = D3DXPLANE(c4.a - c3.a, c4.b - c3.b, c4.c - c3.c, c4.d - c3.d);
}
