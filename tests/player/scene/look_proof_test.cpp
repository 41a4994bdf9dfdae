// The scene's materials look like what they are in the player's own frames: the waterfall rock, a
// plaster wall, a tree trunk and the floor, each drawn with the player's full set-up (the scene's cube
// maps on the bump materials, the mirror on the floor) beside the same instant drawn diffuse-lit (those
// maps taken away again). Over each object's screen rectangle the full set-up may add a little light
// and no blue cast: stone stays grey, plaster cream, bark dark and the boards brown. The glass and the
// pond keep their own proofs. The pictures stay in the proof folder.
#include "scene_gl_harness.h"

#include "engine/effects/Material.h"
#include "engine/scene/Camera.h"
#include "engine/scene/GeomObject.h"

#include <cstdio>

WORD GetTranslationResourceId() { return 111; }

namespace {

using scenegl::GlScene;
using scenegl::Picture;
using scenegl::Rect;

// Mean luma and mean blue minus red (0..1) over a rectangle.
struct Tone {
  double luma = 0.0, blueMinusRed = 0.0;
};
Tone ToneOf(const Picture& p, const Rect& r) {
  Tone t;
  size_t count = 0;
  for (int y = r.top; y < r.bottom; ++y) {
    for (int x = r.left; x < r.right; ++x, ++count) {
      const D3DCOLOR c = p.pixels[size_t(y) * p.width + size_t(x)];
      t.luma += Picture::Luma(c);
      t.blueMinusRed += (double(c & 0xFF) - double((c >> 16) & 0xFF)) / 255.0;
    }
  }
  if (count) t.luma /= double(count), t.blueMinusRed /= double(count);
  return t;
}

// Where the camera stands for an object: the object's world box centre seen from an offset.
struct View {
  const char* name;    // of the pictures
  const char* object;  // geometry object
  D3DXVECTOR3 eyeOffset, targetOffset;
};

D3DXVECTOR3 BoxCentre(GeomObject* object) {
  return (object->GetWorldBoundsMin(false) + object->GetWorldBoundsMax(false)) * 0.5f;
}

// The camera's world matrix looking from eye to target, z up: its local Z points back at the eye, as
// the scene's camera keys do.
D3DXMATRIX LookFrom(const D3DXVECTOR3& eye, const D3DXVECTOR3& target) {
  D3DXVECTOR3 z = eye - target, x, y;
  const D3DXVECTOR3 up(0, 0, 1);
  D3DXVec3Normalize(&z, &z);
  D3DXVec3Cross(&x, &up, &z);
  D3DXVec3Normalize(&x, &x);
  D3DXVec3Cross(&y, &z, &x);
  return D3DXMATRIX(x.x, x.y, x.z, 0, y.x, y.y, y.z, 0, z.x, z.y, z.z, 0, eye.x, eye.y, eye.z, 1);
}

// Puts the current camera at the view and draws the instant again (twice: consecutive frames of the
// pavilion alternate between two looks of some surfaces); the object's screen rectangle.
Rect Aim(GlScene& scene, Camera& camera, GeomObject& object, const View& v) {
  const D3DXVECTOR3 centre = BoxCentre(&object), target = centre + v.targetOffset;
  camera.StopMatrixAnimation(false, false);
  camera.SetLocalMatrix(LookFrom(target + v.eyeOffset, target));
  camera.ClearStatic();
  scene.RenderAgain();
  scene.RenderAgain();
  return scenegl::ObjectRect(&object, &camera);
}

// Takes the reflection maps the scene gave the bump materials and the floor away again: what is left
// is each material's diffuse-lit effect.
void DiffuseLitOnly(Scene& scene) {
  for (const auto& entry : scene.GetMaterials()) {
    Material* m = entry.second;
    if (!m) continue;
    const std::string& name = m->GetName();
    std::vector<int> slots;
    if (name.rfind("Bump_", 0) == 0) slots = {SlotEnvironment, SlotSpecular};
    else if (name == "Floor_01") slots = {SlotProjection};
    if (slots.empty()) continue;
    for (int slot : slots) m->GetMapEntry(slot).enabled = false;
    m->SetEffectNameTemplate(m->GetEffectState().effectNameTemplate);  // chooses again at its next use
  }
}

}  // namespace

TEST(LookProof, MaterialsKeepTheirSubstanceUnderTheCubeMapsAndTheMirror) {
  SCENEGL_SKIP_UNLESS_READY();
  srand(1);
  GlScene scene(LUMIVALE_PROOF_DIR);
  ASSERT_TRUE(scene.Create());
  scene.Step(90);  // past the start-up fade
  Scene& main = scene.MainScene();
  Camera* camera = main.GetCurrentCamera();
  ASSERT_NE(camera, nullptr);
  const std::string speed = "CameraSelector.Speeds." + camera->GetName();
  if (scene.Tuning().HasParameter(speed)) scene.Change(speed, 0.0f);  // no camera change meanwhile

  // Materials as the scene set them up: the bump materials reflect the cube maps, the floor its mirror.
  for (const char* name : {"Bump_Rock stone", "Bump_Plaster wall", "Bump_Bark tree"}) {
    const auto it = main.GetMaterials().find(name);
    ASSERT_NE(it, main.GetMaterials().end()) << name;
    EXPECT_TRUE(it->second->IsMapEnabled(SlotEnvironment)) << name;
    EXPECT_TRUE(it->second->IsMapEnabled(SlotSpecular)) << name;
  }

  const View views[] = {
      {"rock", "Rock_01", {5.0f, 9.0f, 1.0f}, {0, 0, 0}},
      {"plaster", "Pavilion_wall_01", {3.5f, -3.2f, 0.0f}, {0, 0, 0}},
      {"bark", "Tree_01", {0, 0, 0}, {0, 0, -1.0f}},
      {"floor", "Floor_01", {2.5f, -2.3f, 1.3f}, {0, 0, 0}},
  };
  struct Shot {
    Rect rect;
    Picture full, diffuse;
  };
  Shot shots[4];
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) DiffuseLitOnly(main);
    for (int i = 0; i < 4; ++i) {
      View v = views[i];
      GeomObject* object = main.GetGeomObject(v.object);
      ASSERT_NE(object, nullptr) << v.object;
      if (std::string(v.name) == "bark") {
        // Three metres from the trunk, on the side of the scene's middle, looking at its lower part.
        const D3DXVECTOR3 at = BoxCentre(object);
        D3DXVECTOR3 in(-at.x, -at.y, 0);
        D3DXVec3Normalize(&in, &in);
        v.eyeOffset = in * 3.0f;
      }
      const Rect r = Aim(scene, *camera, *object, v);
      char name[64];
      std::snprintf(name, sizeof name, "%d-%s-%s", i + 1, v.name, pass ? "diffuse-lit" : "full");
      (pass ? shots[i].diffuse : shots[i].full) = scene.Capture(name);
      if (pass == 0) shots[i].rect = r;
      ASSERT_FALSE(r.Empty()) << v.object << " is in view";
    }
  }

  for (int i = 0; i < 4; ++i) {
    const Shot& s = shots[i];
    const Tone full = ToneOf(s.full, s.rect), diffuse = ToneOf(s.diffuse, s.rect);
    const std::string where = std::string(views[i].object) + " over (" + std::to_string(s.rect.left) + ", " +
                              std::to_string(s.rect.top) + ")-(" + std::to_string(s.rect.right) + ", " +
                              std::to_string(s.rect.bottom) + ")";
    EXPECT_GT(s.full.LumaDeviation(), 10.0 / 255.0) << where;
    EXPECT_LE(full.luma - diffuse.luma, 0.12) << where << ": full " << full.luma << ", diffuse-lit " << diffuse.luma;
    EXPECT_LE(full.blueMinusRed - diffuse.blueMinusRed, 0.05)
        << where << ": blue - red full " << full.blueMinusRed << ", diffuse-lit " << diffuse.blueMinusRed;
    std::printf("%-18s luma %.3f -> %.3f, blue - red %.3f -> %.3f\n", views[i].object, diffuse.luma, full.luma,
                diffuse.blueMinusRed, full.blueMinusRed);
  }
  // The floor still shows its mirror, as a sheen: the full set-up is brighter there.
  const Tone floorFull = ToneOf(shots[3].full, shots[3].rect), floorDiffuse = ToneOf(shots[3].diffuse, shots[3].rect);
  EXPECT_GT(floorFull.luma - floorDiffuse.luma, 0.005) << "the floor's sheen";
}
