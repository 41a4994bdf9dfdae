// A camera as far as the texture maps need one: its view matrix, which environment and projection
// maps read directly, and the virtual operation that recomputes it. The scene's Camera derives from it.
#pragma once

#include <d3dx9math.h>

class CameraView {
public:
  CameraView();
  virtual ~CameraView() = default;

  // Recomputes m_matView. A bare camera has nothing to derive it from and keeps the matrix it holds;
  // cameras with a place in the scene override this.
  virtual void UpdateViewMatrix();

  D3DXMATRIX m_matView;
};
