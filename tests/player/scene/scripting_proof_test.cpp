// A units script reaches the drawn scene: a controller made on the application's main scene runs a
// script that hides "Table_01" through its geometry wrapper, and the same instant drawn again shows the
// table gone while the rest of the picture stays. The pictures stay in the proof folder.
#include "scene_gl_harness.h"

#include "engine/core/Storage.h"
#include "engine/scene/Camera.h"
#include "engine/scene/GeomObject.h"
#include "engine/scripting/UnitController.h"

#include <cmath>
#include <fstream>

WORD GetTranslationResourceId() { return 111; }

TEST(ScriptingProof, ScriptHidesTheTableThroughItsWrapper) {
  SCENEGL_SKIP_UNLESS_READY();
  scenegl::GlScene scene(LUMIVALE_PROOF_DIR);
  ASSERT_TRUE(scene.Create());
  // Seeded after loading, whose random draws vary with the scene's features: the group's camera that
  // looks at the tea table.
  srand(4);
  Scene& main = scene.MainScene();
  scene.Change("CameraSelector.InitialCameraGroup", 3.0f);
  GeomObject* table = main.GetGeomObject("Table_01");
  ASSERT_NE(table, nullptr);
  scene.Step(30);
  Camera* camera = main.GetCurrentCamera();
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera->GetName(), "Camera_03_02");
  float left, top, right, bottom;
  table->GetScreenRect(camera, &left, &top, &right, &bottom);
  ASSERT_LT(left + 40.0f, right);
  ASSERT_LT(top + 40.0f, bottom);
  scene.RenderAgain();
  const scenegl::Picture before = scene.Capture("scripting-1-table");

  // The script comes from a folder mounted first; "UnitUtil.lua" is the embedded one.
  const std::string folder = std::string(LUMIVALE_PROOF_DIR) + "/scripts";
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/ProofUnits.lua", std::ios::binary)
      << "function lua_Proxy:Init() Proxy:GetScene():GetGeomObject('Table_01'):SetVisible(false) end\r\n"
         "function lua_Proxy:Render() end\r\n"
         "function UnitManager:Init() end\r\n";
  Storage::CDiskStorage disk;
  disk.SetRoot(platform::ToWindowsPath(folder));
  Storage::GetMainStorage()->AddStorage(&disk, true);
  {
    UnitController controller;
    EXPECT_TRUE(controller.Init(&main, &scene.Tuning(), "ProofUnits.lua", "UnitSurface.bin"));
    EXPECT_FALSE(table->IsVisible());
    controller.Update();
    scene.RenderAgain();
  }
  Storage::GetMainStorage()->RemoveStorage(&disk);
  std::filesystem::remove_all(folder);
  const scenegl::Picture after = scene.Capture("scripting-2-table-hidden");

  const scenegl::Difference d = scenegl::Compare(before, after, int(std::floor(left)), int(std::floor(top)),
                                                 int(std::ceil(right)), int(std::ceil(bottom)));
  EXPECT_GT(d.inside, 0.01) << d.inside;
  EXPECT_GE(d.inside, 10.0 * d.outside) << d.inside << " " << d.outside;
}
