#include "engine/render/CameraView.h"

CameraView::CameraView() { D3DXMatrixIdentity(&m_matView); }

void CameraView::UpdateViewMatrix() {}
