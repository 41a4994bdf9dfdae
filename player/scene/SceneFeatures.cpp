// The scene's features: sky, sun, sun rays, water, steam and units. Their set-up
// and frame steps are called in the fixed order of loading and of the frame; until each feature's own
// work arrives its step does nothing, and the frame draws without it.
#include "player/scene/Lumivale.h"

#include "engine/core/Log.h"
#include "engine/scene/Scene.h"

void Lumivale::ReadQualitySettings() {
  const int quality = GetIntSetting("GraphicsQuality");
  m_bHighQualityTextures = quality > 1;
  m_bShowUnits = GetIntSetting("ShowPeople") > 0;
  m_bOffscreenRendering = quality > 2;
}

void Lumivale::InitSkybox() {
  if (m_pSkyScene) m_pSkyScene->LoadSceneFile("Skybox.sss", this);
  LogMessage("Loading Skybox.sss\n");
}

void Lumivale::InitSunRays() {}

void Lumivale::InitWater() {}

void Lumivale::InitSteam() {}

void Lumivale::InitUnits() {}

void Lumivale::UpdateSun() {}

void Lumivale::UpdateUnits() {}
