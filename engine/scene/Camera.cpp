#include "engine/scene/Camera.h"

Camera::Camera() { D3DXMatrixIdentity(&m_matView); }

void Camera::UpdateViewMatrix() {}
