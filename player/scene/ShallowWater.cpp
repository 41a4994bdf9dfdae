#include "player/scene/ShallowWater.h"

void ShallowWater::RenderTextures(Camera* /*camera*/) {}

void ShallowWater::Render() {}
