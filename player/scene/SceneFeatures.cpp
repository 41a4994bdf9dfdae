// The quality switches and the scene's feature still without a file of its own: the water. Its set-up
// is called in the fixed order of loading; until the water's own work arrives it does nothing, and the
// frame draws without it.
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
