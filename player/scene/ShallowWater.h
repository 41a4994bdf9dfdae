// The pond water block: reflection, refraction and specular textures, blurs and the water surface.
// Until the water's own work arrives it holds the fog values the frame gives it and draws nothing.
#pragma once

class Camera;

class ShallowWater {
public:
  ShallowWater() = default;
  ShallowWater(const ShallowWater&) = delete;
  ShallowWater& operator=(const ShallowWater&) = delete;

  // Per-frame pre-pass: the reflection, specular and refraction textures seen from the camera.
  void RenderTextures(Camera* camera);
  // Blurs and draws the water surface.
  void Render();

  // Written by the scene class every frame.
  float m_fFogColor[3] = {0.0f, 0.0f, 0.0f};
  float m_fFogDensity = 0.0f;
};
