// The object-information display over geometry objects whose pick answers are scripted.
#include "engine/core/Timer.h"
#include "engine/debug/DebugInfo.h"
#include "engine/debug/ObjectInformation.h"
#include "engine/effects/Material.h"
#include "engine/scene/Camera.h"
#include "engine/scene/ControlledCamera.h"
#include "engine/scene/GeomObject.h"
#include "engine/scene/Light.h"
#include "engine/scene/Mesh.h"
#include "support/scene_fixture.h"
#include "support/test_env.h"
#include "support/test_clock.h"

#include <dinput.h>
#include <lumivale/user_testhooks.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace sf = scenefixture;

namespace {

// Answers picks at pixels it was told about with the distance given.
class ScriptedObject : public GeomObject {
public:
  explicit ScriptedObject(const std::string& name) : GeomObject(name) {}
  // Looks the pixel up exactly in hits; any unscripted point returns false and leaves the distance
  // untouched, so the display sees no hit from this object there.
  bool PickScreenPoint(unsigned x, unsigned y, float* distance) override {
    auto it = hits.find({x, y});
    if (it == hits.end()) return false;
    *distance = it->second;
    return true;
  }
  // Scripted pick answers: the key is the screen point (x, y), the value the distance reported for
  // it.
  std::map<std::pair<unsigned, unsigned>, float> hits;
};

// The display is one instance shared by the whole process, so every test sees the same registry,
// selection and cycle state.
CObjectInformationDisplay* Display() { return CObjectInformationDisplay::Instance(); }

class ObjectInfo : public ::testing::Test {
protected:
  // Clearing the selection on both sides keeps a selection from one test from leaking into the
  // next.
  void SetUp() override { Display()->SetSelected(nullptr); }
  void TearDown() override { Display()->SetSelected(nullptr); }
  void Pick(unsigned x, unsigned y) { Display()->ProcessCommand(ObjectInformationCommand::Pick, x, y); }
};

TEST_F(ObjectInfo, RegistryFollowsObjectLifetimesInOrder) {
  // The registry may already hold objects from elsewhere in the process, so sizes and indices are
  // taken relative to this count.
  const size_t before = Display()->GetRegistry().size();
  auto a = std::make_unique<ScriptedObject>("a");
  auto b = std::make_unique<ScriptedObject>("b");
  auto c = std::make_unique<ScriptedObject>("c");
  ASSERT_EQ(Display()->GetRegistry().size(), before + 3);
  // Destroying the middle object removes just its entry; the survivors keep their order, so c
  // moves up to sit right after a.
  b.reset();
  const auto& registry = Display()->GetRegistry();
  ASSERT_EQ(registry.size(), before + 2);
  EXPECT_EQ(registry[before], static_cast<CObjectInformation*>(a.get()));
  EXPECT_EQ(registry[before + 1], static_cast<CObjectInformation*>(c.get()));
  Display()->UnregisterObject(nullptr);  // absent: nothing
  EXPECT_EQ(registry.size(), before + 2);
}

TEST_F(ObjectInfo, PicksCycleFromNearToFarAndAlternateForOne) {
  // At (10, 10) only near (2) and far (5) qualify: skipped is unpickable and zero has no positive
  // distance, so picks there cycle near, far, near.
  ScriptedObject far("far"), skipped("skipped"), near("near"), zero("zero"), lone("lone");
  far.hits[{10, 10}] = 5.0f;
  skipped.hits[{10, 10}] = 1.0f;
  skipped.m_bPickable = false;
  near.hits[{10, 10}] = 2.0f;
  zero.hits[{10, 10}] = 0.0f;  // a hit at 0 or below does not count
  lone.hits[{20, 20}] = 3.0f;
  // Bit 0x100 lies outside the low six bits, so it shows the mark is added to existing flags
  // rather than replacing them (0x100 | 0x3F = 0x13F).
  near.m_dwDebugFlags = 0x100;

  const struct {
    unsigned x, y;
    GeomObject* selected;
  } steps[] = {{10, 10, &near}, {10, 10, &far}, {10, 10, &near}, {20, 20, &lone}, {20, 20, nullptr},
               {20, 20, &lone}, {10, 10, &near}, {30, 30, &near}};
  int step = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(step++);
    Pick(s.x, s.y);
    EXPECT_EQ(Display()->GetSelected(), s.selected);
  }
  // The mark is the low six bits only: set on the selection, cleared on the others.
  EXPECT_EQ(near.m_dwDebugFlags, 0x13Fu);
  EXPECT_EQ(far.m_dwDebugFlags & 0x3F, 0u);
  EXPECT_EQ(lone.m_dwDebugFlags & 0x3F, 0u);
  // Selecting directly also moves the mark: near drops back to its own 0x100 and far gains the six
  // low bits.
  Display()->SetSelected(&far);
  EXPECT_EQ(near.m_dwDebugFlags, 0x100u);
  EXPECT_EQ(far.m_dwDebugFlags, 0x3Fu);
  // Unknown commands do nothing.
  Display()->ProcessCommand(static_cast<ObjectInformationCommand>(7), 10, 10);
  EXPECT_EQ(Display()->GetSelected(), &far);
}

TEST_F(ObjectInfo, ToggleVisibilityReachesGeometryChildrenOnly) {
  ScriptedObject root("root"), child("child"), grandchild("grandchild"), underLight("underLight");
  ScenePack::Scene scene;
  // The lamp is a light, not geometry, so the toggle stops there and underLight keeps its own
  // hidden state.
  Light lamp(*sf::AddLight(scene, "Lamp", ScenePack::Light::POINT, 5.0f));
  root.AddChild(&child);
  child.AddChild(&grandchild);
  root.AddChild(&lamp);
  lamp.AddChild(&underLight);
  root.SetVisible(false, true);
  underLight.SetVisible(false, false);
  Display()->ProcessCommand(ObjectInformationCommand::ToggleVisibility, 0, 0);  // no selection: nothing
  EXPECT_FALSE(root.IsVisible());
  Display()->SetSelected(&root);
  Display()->ProcessCommand(ObjectInformationCommand::ToggleVisibility, 0, 0);
  EXPECT_TRUE(root.IsVisible());
  EXPECT_TRUE(child.IsVisible());
  EXPECT_TRUE(grandchild.IsVisible());
  EXPECT_FALSE(underLight.IsVisible());
  // The links are undone before the stack objects are destroyed, children first.
  lamp.RemoveChild(&underLight);
  root.RemoveChild(&lamp);
  child.RemoveChild(&grandchild);
  root.RemoveChild(&child);
}

TEST_F(ObjectInfo, DestroyedObjectsLeaveSelectionAndCycle) {
  auto first = std::make_unique<ScriptedObject>("first");
  auto second = std::make_unique<ScriptedObject>("second");
  auto third = std::make_unique<ScriptedObject>("third");
  // second has no hit at (5, 5), so two picks select first (1.0) and then third (2.0).
  first->hits[{5, 5}] = 1.0f;
  third->hits[{5, 5}] = 2.0f;
  Pick(5, 5);
  Pick(5, 5);
  ASSERT_EQ(Display()->GetSelected(), third.get());
  const int32_t thirdIndex = Display()->GetCycleIndex();
  // A later entry leaving keeps the cycle index; an earlier one resets it.
  auto later = std::make_unique<ScriptedObject>("later");
  // later sits after third in the registry, so its removal leaves the cycle index alone.
  later.reset();
  EXPECT_EQ(Display()->GetCycleIndex(), thirdIndex);
  // second sits before third, so the index resets to -1 while third stays selected.
  second.reset();
  EXPECT_EQ(Display()->GetCycleIndex(), -1);
  EXPECT_EQ(Display()->GetSelected(), third.get());
  // The selected object dying empties the selection.
  third.reset();
  EXPECT_EQ(Display()->GetSelected(), nullptr);
  // After the reset only first answers at (5, 5), so a fresh pick selects it.
  Pick(5, 5);
  EXPECT_EQ(Display()->GetSelected(), first.get());
}

// The free camera's middle-button drag orbits the selection's position (its Y and Z exchanged); once
// the selected object is destroyed it reads no selection and orbits the origin.
TEST_F(ObjectInfo, ControlledCameraOrbitsTheOriginOnceTheSelectionDies) {
  std::filesystem::current_path(testenv::Home());  // the camera's state file stays in the test's home
  WNDCLASSA wc = {};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "SelectionCameraTestWindow";
  RegisterClassA(&wc);
  // A visible popup window gives the injected mouse input and the camera a target.
  HWND window = CreateWindowExA(0, wc.lpszClassName, "", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr,
                                nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  // Cursor and injected position both start at (100, 100), so the drag below is exactly 50 pixels.
  SetCursorPos(100, 100);
  IDirectInputDevice8A* mouse = GetDirectInput()->pMouse;
  ASSERT_NE(mouse, nullptr);
  ASSERT_TRUE(platform::InjectMouseMove(window, 100, 100));
  // The mouse must be acquired before the camera reads its DirectInput totals.
  ASSERT_EQ(mouse->Acquire(), DI_OK);

  CControlledCamera* camera = CControlledCamera::Create(nullptr);
  camera->SetPersistStates(false);
  camera->SetWindow(window);
  const float start[3] = {0.0f, 0.0f, -100.0f};
  const D3DXVECTOR3 centre(20.0f, 30.0f, 0.0f);  // the selection's world (20, 0, 30)
  const D3DXVECTOR3 origin(0.0f, 0.0f, 0.0f);
  // One middle-button drag of 50 pixels to the right from the start position.
  auto Orbit = [&]() {
    // Each orbit restarts from the same position so the two runs can be compared with the same
    // start.
    camera->SetPosition(start);
    BYTE keys[256] = {};
    SetKeyboardState(keys);
    camera->ProcessInput();  // takes the mouse totals as they are
    keys[VK_MBUTTON] = 0x80;
    SetKeyboardState(keys);
    camera->ProcessInput();  // the drag captures the cursor
    // Moves the cursor from 100 to 150 while the middle button is held.
    EXPECT_TRUE(platform::InjectMouseMove(window, 150, 100));
    camera->ProcessInput();
    keys[VK_MBUTTON] = 0;
    SetKeyboardState(keys);
    camera->ProcessInput();
    const float* p = camera->GetPosition();
    return D3DXVECTOR3(p[0], p[1], p[2]);
  };
  auto Distance = [](const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    const D3DXVECTOR3 d = a - b;
    return D3DXVec3Length(&d);
  };
  const D3DXVECTOR3 from(start[0], start[1], start[2]);

  auto selected = std::make_unique<ScriptedObject>("selected");
  D3DXMATRIX world;
  // The selection stands at world (20, 0, 30), which becomes centre (20, 30, 0) once Y and Z are
  // exchanged.
  D3DXMatrixTranslation(&world, 20.0f, 0.0f, 30.0f);
  selected->SetWorldMatrix(world);
  Display()->SetSelected(selected.get());
  const D3DXVECTOR3 aroundSelection = Orbit();
  EXPECT_GT(Distance(aroundSelection, from), 1.0f) << "the drag moved the camera";
  // An orbit keeps the distance to its centre: from (0, 0, -100) to (20, 30, 0) it is sqrt(400 +
  // 900 + 10000), about 106.30, before and after.
  EXPECT_NEAR(Distance(aroundSelection, centre), Distance(from, centre), 1e-3f);

  selected.reset();
  ASSERT_EQ(Display()->GetSelected(), nullptr);
  const D3DXVECTOR3 aroundOrigin = Orbit();
  EXPECT_GT(Distance(aroundOrigin, from), 1.0f);
  EXPECT_NEAR(Distance(aroundOrigin, origin), Distance(from, origin), 1e-3f);
  // The second orbit must not still circle the old centre: its distance to it changes by more than
  // 1.
  EXPECT_GT(std::fabs(Distance(aroundOrigin, centre) - Distance(from, centre)), 1.0f);

  // The camera instance is cleared before the window it was given is destroyed.
  CControlledCamera::SetInstance(nullptr);
  mouse->Unacquire();
  DestroyWindow(window);
}

class InformationText : public ObjectInfo {
protected:
  void SetUp() override {
    ObjectInfo::SetUp();
    debug_ = CDebugInfo::GetInstance();
    // The debug text is shared, so it is cleared to hold only this test's lines.
    debug_->Clear();
  }
  std::vector<std::string> Lines() const {
    // Copies the lines into a vector so the whole text compares in one EXPECT_EQ.
    return std::vector<std::string>(debug_->GetTextLines().begin(), debug_->GetTextLines().end());
  }
  CDebugInfo* debug_ = nullptr;
};

TEST_F(InformationText, DescribesTheSelectionAndItsMeshes) {
  ScenePack::Scene scene;
  // The '%' in the object and material names must come out literally in the lines, never read as
  // format directives.
  ScenePack::GeomObject data = *sf::AddGeom(scene, "Rock 100%", "", {sf::Box(1.0f, "m"), sf::Pane(2.0f, "m")});
  GeomObject rock(data, nullptr);
  GeomObject parent("Parent");
  parent.AddChild(&rock);
  D3DXMATRIX world;
  D3DXMatrixTranslation(&world, 1, 2, 3);
  rock.SetWorldMatrix(world);

  ScenePack::Material message;
  message.set_name("Stone %s");
  // The metadata is printed compactly with its keys sorted, a before b, and the UTF-8 bytes kept
  // as they are.
  message.set_metadata("{\"b\": [1, 2], \"a\": \"\xC3\xA9\"}");
  Material material(message, TextureImageTable(), nullptr);
  material.GetEffectState().BuildMapEntries();
  // Enabling the diffuse and light slots yields "maps: DL" in the mesh line.
  material.GetMapEntry(SlotDiffuse).enabled = true;
  material.GetMapEntry(SlotLight).enabled = true;
  material.m_Material.Diffuse = {1, 0.5f, 0.25f, 1};
  // Two decimals are printed, so a specular of 0.125 shows as 0.12.
  material.m_Material.Specular = {0.125f, 0, 0, 0};
  rock.GetMesh(0)->SetMaterial(&material);
  // A mesh without material gets no material, effect, properties or metadata lines, and its
  // closing bracket stands on a line of its own.
  rock.GetMesh(1)->SetMaterial(nullptr);

  Display()->UpdateInformationText();  // no selection: nothing
  EXPECT_FALSE(debug_->HasTextLines());

  Camera camera("Eye");
  D3DXMATRIX at;
  // The camera at z = 13 and the rock at z = 3 give the distance of 10; SetCamera(nullptr) below
  // keeps this camera.
  D3DXMatrixTranslation(&at, 1, 2, 13);
  camera.SetWorldMatrix(at);
  Display()->SetCamera(&camera);
  Display()->SetCamera(nullptr);  // changes nothing
  Display()->SetSelected(&rock);
  Display()->UpdateInformationText();
  const std::vector<std::string> expected = {
      "Object: Rock 100%",
      "Position: 1.000000, 2.000000, 3.000000",
      "Animation time: 0.000000",
      "Distance from camera: 10.000000",
      "Parent: Parent",
      "Visible: true",
      "Mesh 0: [faces: 12   vertices: 8   material: Stone %s   maps: DL",
      "   effect: " + material.GetEffectName(),
      "   format: S: POSITION NORMAL TEXCOORD0(2) \n",
      "   material props: (D 1.00 0.50 0.25 1.00, A 0.00 0.00 0.00 0.00, S 0.12 0.00 0.00 0.00)",
      "   metadata: {\"a\":\"\xC3\xA9\",\"b\":[1,2]}]",
      "Mesh 1: [faces: 2   vertices: 4",
      "   format: S: POSITION NORMAL TEXCOORD0(2) \n",
      "]",
  };
  EXPECT_EQ(Lines(), expected);
  Display()->SetSelected(nullptr);
  parent.RemoveChild(&rock);
  Display()->SetCamera(nullptr);
}

TEST_F(InformationText, VertexFormatTexts) {
  ScenePack::Scene scene;
  ScenePack::GeomObject data = *sf::AddGeom(scene, "f", "", {sf::Box(1.0f, "")});
  GeomObject object(data, nullptr);
  Mesh* mesh = object.GetMesh(0);
  Material tangents;
  const struct {
    DWORD fvf;
    bool skinned;
    const char* text;
  } cases[] = {
      {0x112, false, "S: POSITION NORMAL TEXCOORD0(2) "},
      {0x4002, false, "S: POSITION_W "},
      {0x2C4 | (3u << 16) | (1u << 18), false, "S: POSITION_RHW COLOR0 COLOR1 TEXCOORD0(1) TEXCOORD1(3) "},
      {0x1006, true, "S: POSITION_B1  S: TEXCOORD0(3) BLENDINDICES "},
      {0x0001 | 0x20, false, "S: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The format text is built only from the FVF bits and the hardware-skinning flag, so the same
    // mesh is reused for every case; the skinned case prints two "S:" groups.
    mesh->m_dwFVF = c.fvf;
    mesh->m_bHardwareSkinning = c.skinned;
    EXPECT_EQ(CObjectInformationDisplay::GetVertexFormatText(mesh), c.text);
  }
  // Each component gets two decimals separated by single spaces: 0.125 prints as 0.12 and 2.555 as
  // 2.56.
  const float v[4] = {0.125f, -1.0f, 2.555f, 100.0f};
  EXPECT_EQ(CObjectInformationDisplay::FormatVector4(v), "0.12 -1.00 2.56 100.00");
}

}  // namespace
