// The quality switches read at every load.
#include "player/scene/Lumivale.h"

void Lumivale::ReadQualitySettings() {
  const int quality = GetIntSetting("GraphicsQuality");
  m_bHighQualityTextures = quality > 1;
  m_bSunRays = true;
  m_bShowUnits = GetIntSetting("ShowPeople") > 0;
  m_bOffscreenRendering = quality > 2;
}
