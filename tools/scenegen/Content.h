// The generated content: one builder per output file. Each returns the file's bytes, the names of
// the objects it holds (for the list checks) or a message naming the file and the fault.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "tools/scenegen/SceneBuilder.h"
#include "tools/scenegen/Textures.h"

namespace scenebuild {

struct Output {
  std::string name;
  std::string bytes;
  std::vector<std::string> objects;
  std::string error;
};

// Textures shipped as resources of their own, found through the main storage.
extern const char* const kEnvironmentTexture;  // "Environment.dds"
extern const char* const kSpecularTexture;     // "Specular.dds"
extern const char* const kWaterBumpTexture;    // "Water_bump.dds"
std::set<std::string> SharedTextures();

// Generates (once) and embeds a texture whose file kind follows the name's extension (.dds: DXT1,
// or DXT5 when withAlpha; .png; .tga; .jpg); returns the name.
std::string Texture(SceneBuilder& scene, const std::string& name, Pattern pattern, int size,
                    bool withAlpha = false);
std::string NormalTexture(SceneBuilder& scene, const std::string& name, Pattern pattern, int size, float strength);
std::string MaskTexture(SceneBuilder& scene, const std::string& name, Pattern pattern, int size);

// A mesh draped over the ground (offset above it), with a light-map set over the whole terrain.
void DrapeOnGround(MeshData& mesh, float offset);
void AddLightMapSet(MeshData& mesh);

// A number of two digits or more ("07", "12"), as the object names count.
inline std::string Two(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// Material metadata selecting a colour mix mode ("MULTIPLY", "OVERLAY", "ADD", "COLOR", "SCREEN").
std::string MixMetadata(const std::string& mode, int index);

Output Finish(SceneBuilder& scene);

Output BuildPackage();
Output BuildOutside();
Output BuildCameras();
Output BuildUnits();
Output BuildSkybox();
Output BuildEnvironmentCube();
Output BuildSpecularCube();
Output BuildWaterBump();
Output BuildLogo(const std::string& fontFile);
Output BuildPreview();
Output BuildIcon();

// The camera table (also the source of the camera tuning values).
struct CameraSpec {
  const char* name;
  D3DXVECTOR3 eye, target;  // at the start of the path
  D3DXVECTOR3 move;         // unit direction of the dolly
  float speed;              // "CameraSelector.Speeds." value, units per second
  float cycle;              // seconds: path length = speed * cycle
  float fovDeg;
};
const std::vector<CameraSpec>& CameraTable();

}  // namespace scenebuild
