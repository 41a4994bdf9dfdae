// "Cameras.SSS": the 25 selectable cameras, each a short smooth dolly over 1001 keys (0-33333 ms),
// and one "_target" node per camera following its look point.
//
// Groups: 1 overviews, 2 waterfall, 3 pavilion interior, 4 the figures' paths, 5 water surface,
// 6 sun and glare (looking towards -Y near the horizon).
#include <cmath>

#include "tools/scenegen/Content.h"
#include "tools/scenegen/World.h"

namespace scenebuild {

const std::vector<CameraSpec>& CameraTable() {
  // A glare camera looks 100 m ahead, about 13 degrees up: under the sun.
  const float glare = 100.0f * std::tan(D3DXToRadian(13.0f));
  static const std::vector<CameraSpec> table = {
      {"Camera_01_01", {26, 26, 9}, {2, -8, 0}, {-1, 0, 0}, 0.05f, 40, 60},
      {"Camera_01_02", {-28, 18, 11}, {4, -6, 0}, {0, -1, 0}, 0.04f, 38, 60},
      {"Camera_01_03", {30, -6, 7}, {0, -6, 1}, {0, 1, 0}, 0.035f, 36, 60},
      {"Camera_01_04", {2, 40, 14}, {0, -8, 0}, {1, 0, 0}, 0.045f, 42, 60},
      {"Camera_01_05", {-30, -20, 9}, {6, 0, 1}, {0.7071f, 0.7071f, 0}, 0.03f, 35, 60},
      {"Camera_02_01", {7, -10, 1.8f}, {0, -21, 2.5f}, {-1, 0, 0}, 0.03f, 40, 55},
      {"Camera_02_02", {-6, -9, 1.2f}, {0, -21, 2.0f}, {1, 0, 0}, 0.025f, 36, 55},
      {"Camera_02_03", {3, -15, 0.6f}, {0, -21, 3.0f}, {0, -1, 0}, 0.02f, 30, 55},
      {"Camera_02_04", {0, -5, 3}, {0, -21, 1}, {0, 0, 1}, 0.015f, 40, 55},
      {"Camera_03_01", {16.5f, 1.6f, 1.7f}, {13.4f, 3.5f, 1.2f}, {-1, 0, 0}, 0.02f, 30, 65},
      {"Camera_03_02", {12, 2, 1.5f}, {15.5f, 6.3f, 1.6f}, {0, 1, 0}, 0.02f, 35, 65},
      {"Camera_03_03", {14.5f, 2.5f, 1.4f}, {13.6f, 3.5f, 1.25f}, {1, 0, 0}, 0.015f, 30, 65},
      {"Camera_03_04", {13.5f, 5.0f, 1.6f}, {15.5f, 6.8f, 1.4f}, {0, -1, 0}, 0.015f, 28, 65},
      {"Camera_04_01", {-16, 18, 2.2f}, {-7, 9, 0.6f}, {1, 0, 0}, 0.04f, 40, 60},
      {"Camera_04_02", {2, 4, 1.8f}, {-7, 9, 0.6f}, {0, 1, 0}, 0.035f, 38, 60},
      {"Camera_04_03", {10, 22, 2}, {3, 15, 0.6f}, {-1, 0, 0}, 0.03f, 35, 60},
      {"Camera_04_04", {-4, 24, 3}, {-2, 12, 0.5f}, {1, 0, 0}, 0.045f, 42, 60},
      {"Camera_05_01", {5, -4, 0.4f}, {-1, -13, -0.2f}, {-1, 0, 0}, 0.025f, 36, 60},
      {"Camera_05_02", {-7, -6, 0.8f}, {2, -14, -0.25f}, {0, -1, 0}, 0.02f, 33, 60},
      {"Camera_05_03", {0, -3, 2.5f}, {0, -12, -0.25f}, {0, 0, -1}, 0.015f, 38, 60},
      {"Camera_05_04", {8, -14, 0.5f}, {-4, -10, 0}, {0, 1, 0}, 0.03f, 40, 60},
      {"Camera_06_01", {4, 12, 1.8f}, {4, -88, 1.8f + glare}, {-1, 0, 0}, 0.04f, 38, 60},
      {"Camera_06_02", {-10, 0, 1.5f}, {-10, -100, 1.5f + glare}, {1, 0, 0}, 0.035f, 40, 60},
      {"Camera_06_03", {20, 10, 2.5f}, {10, -90, 2.5f + glare}, {0, -1, 0}, 0.05f, 36, 60},
      {"Camera_06_04", {-4, -2, 0.8f}, {0, -100, 0.8f + glare}, {0, 0, 1}, 0.03f, 44, 60},
  };
  return table;
}

Output BuildCameras() {
  SceneBuilder s("Cameras.SSS");
  const int frames = 1001;  // 0 .. 33333 ms
  for (const CameraSpec& c : CameraTable()) {
    const float length = c.speed * c.cycle;
    std::vector<D3DXMATRIX> keys, targets;
    for (int f = 0; f < frames; ++f) {
      const float t = static_cast<float>(f) / (frames - 1);
      const float eased = t * t * (3 - 2 * t);
      const D3DXVECTOR3 offset = c.move * (length * eased);
      const D3DXVECTOR3 eye = c.eye + offset, target = c.target + offset * 0.5f;
      keys.push_back(LookFrame(eye, target));
      targets.push_back(Translation(target.x, target.y, target.z));
    }
    s.AddCamera(c.name, keys, D3DXToRadian(c.fovDeg), 16.0f / 9.0f, 0.1f, 1000.0f);
    ScenePack::GeomObject& target = s.AddNode(std::string(c.name) + "_target", "", targets[0]);
    s.SetKeys(*target.mutable_object(), targets);
  }
  return Finish(s);
}

}  // namespace scenebuild
