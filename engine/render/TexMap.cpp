// Texture maps: frame animation, texture matrices, copies and the cameras the maps follow.
//
//   module-wide cameras
//   Map                 construction, frame index, texture animation, readers
//   EnvironmentMap      cube texture, camera-space reflection or sphere-map matrix
//   ProjectionMap       projector seen from the viewer
//
// Loading is TexMapLoad.cpp, the pixel work TexMapPixels.cpp.
#include "engine/render/TexMap.h"

#include "engine/render/CameraView.h"

#include <cmath>
#include <cstdint>

namespace {

CameraView* g_pEnvironmentCamera = nullptr;
CameraView* g_pProjectionViewer = nullptr;
CameraView* g_pProjector = nullptr;

// Turns the camera-space reflection vector into the cube texture's frame; built once.
const D3DXMATRIX& CubeFrameMatrix() {
  static const D3DXMATRIX matrix = [] {
    D3DXMATRIX rotation, scaling, result;
    D3DXMatrixRotationX(&rotation, -D3DX_PI / 2.0f);
    D3DXMatrixScaling(&scaling, 1.0f, 1.0f, -1.0f);
    D3DXMatrixMultiply(&result, &rotation, &scaling);
    return result;
  }();
  return matrix;
}

// x86 truncation: a value outside the 32-bit range becomes the "integer indefinite" 0x80000000.
int32_t TruncateToInt32(double value) {
  if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(value);
}

}  // namespace

// ---- module-wide cameras ----

void Map::SetEnvironmentCamera(CameraView* camera) { g_pEnvironmentCamera = camera; }
void Map::SetProjectionViewer(CameraView* camera) { g_pProjectionViewer = camera; }
void Map::SetProjector(CameraView* camera) { g_pProjector = camera; }
CameraView* Map::GetEnvironmentCamera() { return g_pEnvironmentCamera; }
CameraView* Map::GetProjectionViewer() { return g_pProjectionViewer; }
CameraView* Map::GetProjector() { return g_pProjector; }

// ---- Map ----

Map::Map() : m_frameTimer(GetGlobalTimer(), 1.0f), m_transformTimer(GetGlobalTimer(), 1.0f) {
  m_frameTimer.SetTime(0.0f);
  m_transformTimer.SetTime(0.0f);
  D3DXMatrixIdentity(&m_matTexture);
}

Map::~Map() = default;

void Map::UpdateTextureTransform() {
  if (m_textures.empty() || !m_bAnimated) return;
  const float t = static_cast<float>(m_transformTimer.GetTime());
  const float angle = t * m_animation.rotationSpeed;
  m_currentValues[0] = angle;
  m_currentValues[1] = m_animation.centerU;
  m_currentValues[2] = m_animation.centerV;
  m_currentValues[3] = t * m_animation.scrollSpeedU;
  m_currentValues[4] = t * m_animation.scrollSpeedV;
  m_currentValues[5] = m_animation.scaleU;
  m_currentValues[6] = m_animation.scaleV;

  const D3DXVECTOR3 scaling(m_currentValues[5], m_currentValues[6], 0.0f);
  const D3DXVECTOR3 center(m_currentValues[1], m_currentValues[2], 0.0f);
  const D3DXQUATERNION rotation(0.0f, 0.0f, sinf(angle / 2.0f), cosf(angle / 2.0f));
  const D3DXVECTOR3 translation(m_currentValues[3], m_currentValues[4], 0.0f);
  D3DXMatrixTransformation(&m_matTexture, nullptr, nullptr, &scaling, &center, &rotation, &translation);
  // With D3DTTFF_COUNT2 the translation of a texture matrix is read from the third row.
  m_matTexture._31 = m_matTexture._41;
  m_matTexture._32 = m_matTexture._42;
  m_bChanged = true;
}

int Map::GetFrameIndex() {
  if (!(m_fFrameRate > 0.0f) || m_textures.empty()) return 0;
  const double t = m_frameTimer.GetTime();
  const int32_t position = TruncateToInt32(t * static_cast<double>(m_fFrameRate));
  // A negative position (a start delay running) is taken as an unsigned 64-bit number.
  const uint64_t wide = static_cast<uint64_t>(static_cast<int64_t>(position));
  return static_cast<int>(wide % m_textures.size());
}

void Map::SetFrameRate(float framesPerSecond) {
  m_frameTimer.SetTime(0.0f);
  m_fFrameRate = framesPerSecond;
}

void Map::SetFrameDelay(float seconds) { m_frameTimer.SetTime(-seconds); }

void Map::SetTextureAnimation(const TextureAnimation& animation, float startTime) {
  m_bAnimated = true;
  m_transformTimer.SetTime(startTime);
  m_animation = animation;
  const float defaults[7] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f};
  for (int i = 0; i < 7; ++i) m_currentValues[i] = defaults[i];
  D3DXMatrixIdentity(&m_matTexture);
  m_bChanged = true;
}

TextureAnimation Map::GetTextureAnimation() { return m_animation; }

void Map::SetTextureTransform(const TextureTransform& transform) { m_transform = transform; }

void Map::AddTexture(IDirect3DBaseTexture9* texture) {
  m_textures.push_back(texture);
  m_bChanged = true;
}

void Map::ClearTextures() {
  m_textures.clear();
  m_bChanged = true;
}

DWORD Map::GetTexCoordIndex() { return m_wTexCoordIndex; }

D3DTEXTURETRANSFORMFLAGS Map::GetTextureTransformFlags() {
  if (m_textures.empty() || !m_bAnimated) return D3DTTFF_DISABLE;
  return D3DTTFF_COUNT2;
}

IDirect3DBaseTexture9* Map::GetTexture() {
  const int index = GetFrameIndex();
  if (index >= 0 && static_cast<size_t>(index) < m_textures.size()) return m_textures[index];
  return nullptr;
}

bool Map::NeedsUpdate() {
  // A frame-animated map may show another texture at any moment.
  if (m_fFrameRate > 0.0f && !m_textures.empty()) return true;
  const bool changed = m_bChanged;
  m_bChanged = false;
  return changed;
}

void Map::SetClampAddressing() {
  m_dwAddressU = D3DTADDRESS_CLAMP;
  m_dwAddressV = D3DTADDRESS_CLAMP;
  m_bChanged = true;
}

// ---- EnvironmentMap ----

EnvironmentMap::EnvironmentMap(const EnvironmentMap& other) : Map(other), m_pCubeTexture(other.m_pCubeTexture) {
  if (m_pCubeTexture) m_pCubeTexture->AddRef();
}

EnvironmentMap& EnvironmentMap::operator=(const EnvironmentMap& other) {
  Map::operator=(other);
  HoldCubeTexture(other.m_pCubeTexture);
  return *this;
}

EnvironmentMap::~EnvironmentMap() {
  if (m_pCubeTexture) m_pCubeTexture->Release();
}

void EnvironmentMap::HoldCubeTexture(IDirect3DCubeTexture9* cube) {
  if (cube) cube->AddRef();  // first, so that holding the same cube again never frees it
  if (m_pCubeTexture) m_pCubeTexture->Release();
  m_pCubeTexture = cube;
}

void EnvironmentMap::SetCubeTexture(IDirect3DCubeTexture9* cube) {
  HoldCubeTexture(cube);
  m_bCubeComplete = true;
}

void EnvironmentMap::UpdateTextureTransform() {
  Map::UpdateTextureTransform();
  if (m_pCubeTexture) {
    if (!g_pEnvironmentCamera) return;
    D3DXMATRIX inverse;
    D3DXMatrixIdentity(&inverse);
    D3DXMatrixInverse(&inverse, nullptr, &g_pEnvironmentCamera->m_matView);
    inverse._41 = 0.0f;
    inverse._42 = 0.0f;
    inverse._43 = 0.0f;
    D3DXMatrixMultiply(&m_matTexture, &inverse, &CubeFrameMatrix());
  } else {
    // Camera-space normal x, y from [-1, 1] to texture coordinates in [0, 1], v downward.
    m_matTexture = D3DXMATRIX(0.5f, 0.0f, 0.0f, 0.0f,
                              0.0f, -0.5f, 0.0f, 0.0f,
                              0.0f, 0.0f, 1.0f, 0.0f,
                              0.5f, 0.5f, 0.0f, 1.0f);
  }
  m_bChanged = true;
}

DWORD EnvironmentMap::GetTexCoordIndex() {
  return m_pCubeTexture ? D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR : D3DTSS_TCI_CAMERASPACENORMAL;
}

D3DTEXTURETRANSFORMFLAGS EnvironmentMap::GetTextureTransformFlags() {
  return m_pCubeTexture ? D3DTTFF_COUNT3 : D3DTTFF_COUNT2;
}

IDirect3DBaseTexture9* EnvironmentMap::GetTexture() {
  if (m_pCubeTexture) return m_pCubeTexture;
  return m_textures.empty() ? nullptr : m_textures.front();
}

// ---- ProjectionMap ----

void ProjectionMap::UpdateTextureTransform() {
  Map::UpdateTextureTransform();
  if (!g_pProjector || !g_pProjectionViewer) return;
  g_pProjector->UpdateViewMatrix();
  g_pProjectionViewer->UpdateViewMatrix();

  // Not animated, _31 and _32 still hold the previous projection's values (kept as they are).
  const D3DXMATRIX bias(0.5f / m_fProjectionWidth, 0.0f, 0.0f, 0.0f,
                        0.0f, -0.5f / m_fProjectionHeight, 0.0f, 0.0f,
                        0.0f, 0.0f, 1.0f, 0.0f,
                        m_matTexture._31 + 0.5f, m_matTexture._32 + 0.5f, 0.0f, 1.0f);
  D3DXMATRIX inverseViewer, viewerToProjector;
  D3DXMatrixIdentity(&inverseViewer);
  D3DXMatrixInverse(&inverseViewer, nullptr, &g_pProjectionViewer->m_matView);
  D3DXMatrixMultiply(&viewerToProjector, &inverseViewer, &g_pProjector->m_matView);
  D3DXMatrixMultiply(&m_matTexture, &viewerToProjector, &bias);
  m_bChanged = true;
}
