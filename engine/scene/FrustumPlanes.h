// Six clip planes (left, right, top, bottom, near, far), not normalised, taken from a row-vector
// matrix that maps points to clip space, and the planes of the camera activated last.
#pragma once

#include <d3dx9math.h>

struct FrustumPlanes {
  D3DXPLANE planes[6];
};

void ExtractFrustumPlanes(D3DXPLANE planes[6], const D3DXMATRIX& matrix);

// Zero until the first camera activation.
extern FrustumPlanes ScenePlanes;
