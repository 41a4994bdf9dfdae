// Procedural textures: colour patterns, alpha masks and tangent-space normal maps, each seeded by
// its own name.
#pragma once

#include <string>

#include "tools/scenegen/Images.h"

namespace scenebuild {

enum class Pattern {
  Grass, Dirt, Sand, Pebbles, Rock, Moss, Bark, Leaves, GrassBlades, Plaster, Wood, Planks, Roof, Brass,
  BrassMask, Porcelain, GlassTint, WaterColour, FallingWater, FallingWaterAlpha, Mist, Glow, Sun, Ray,
  Hills, ClockFace, Ceiling, Weed, Skin, Cloth, Silt, Treeline, TreelineAlpha, Tea,
};

// A tiling colour texture (alpha 1 unless the pattern is a mask or carries its own alpha).
Image MakePattern(Pattern pattern, int size, const std::string& seedName);
// The pattern's mask (same seed as its colour) in every channel.
Image MakeAlphaMask(Pattern pattern, int size, const std::string& seedName);
// A tangent-space normal map (RGB = n * 0.5 + 0.5, z positive) from the pattern's height.
Image MakeNormalMap(Pattern pattern, int size, const std::string& seedName, float strength);
// Frame f of n of the rising steam puff (alpha carries the density).
Image MakeSteamFrame(int frame, int frames, int size);

}  // namespace scenebuild
