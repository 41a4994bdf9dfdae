// The quality switches and the scene's features still without a file of their own: water and units.
// Their set-up and frame steps are called in the fixed order of loading and of the frame; until each
// feature's own work arrives its step does nothing, and the frame draws without it.
#include "player/scene/Lumivale.h"

#include "engine/core/Log.h"
#include "engine/scene/Scene.h"

void Lumivale::ReadQualitySettings() {
  const int quality = GetIntSetting("GraphicsQuality");
  m_bHighQualityTextures = quality > 1;
  m_bSunRays = true;
  m_bShowUnits = GetIntSetting("ShowPeople") > 0;
  m_bOffscreenRendering = quality > 2;
}

void Lumivale::InitWater() {}

void Lumivale::InitUnits() {}

void Lumivale::UpdateUnits() {}
