// The controlled cameras over the platform input: start from the template or the state file, digit
// keys, the state file written on deletion, key, wheel and mouse steps, the window bound, the pitch
// stop, the timer, the orbit camera, and Scene::UseControlledCamera.
#include "engine/scene/ControlledCamera.h"

#include <windows.h>
#include <dinput.h>
#include <lumivale/user_testhooks.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <vector>

#include "engine/core/DirectInputMouse.h"
#include "engine/scene/Scene.h"
#include "scene_test_util.h"

namespace {

namespace fs = std::filesystem;

std::vector<char> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ControlledCameraTest : public ::testing::Test {
protected:
  void SetUp() override {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = fs::path(testenv::Home()) / (std::string("cc_") + info->name());
    fs::create_directories(folder_);
    fs::current_path(folder_);
    ReleaseKeys();
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "ControlledCameraTestWindow";
    RegisterClassA(&wc);
    window_ = CreateWindowExA(0, "ControlledCameraTestWindow", "", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr,
                              nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    SetCursorPos(100, 100);
    DirectInputMouse* mouse = GetDirectInput();
    ASSERT_NE(mouse->pMouse, nullptr);
    ASSERT_TRUE(platform::InjectMouseMove(window_, 100, 100));
    ASSERT_EQ(mouse->pMouse->Acquire(), DI_OK);
  }
  void TearDown() override {
    CControlledCamera::SetInstance(nullptr);
    ReleaseKeys();
    GetDirectInput()->pMouse->Unacquire();
    DestroyWindow(window_);
  }

  static void ReleaseKeys() {
    BYTE keys[256] = {};
    SetKeyboardState(keys);
  }
  static void Press(std::initializer_list<int> held) {
    BYTE keys[256] = {};
    for (int key : held) keys[key] = 0x80;
    SetKeyboardState(keys);
  }
  static D3DXVECTOR3 Position(CControlledCamera* camera) {
    const float* p = camera->GetPosition();
    return D3DXVECTOR3(p[0], p[1], p[2]);
  }
  // One input step with only these keys held.
  static void Step(CControlledCamera* camera, std::initializer_list<int> held) {
    Press(held);
    camera->ProcessInput();
    ReleaseKeys();
  }
  // A template camera at (10, 20, 30) with near 5 and far 8000.
  Camera* Template() {
    template_ = std::make_unique<Camera>("Template");
    D3DXMATRIX W;
    D3DXMatrixTranslation(&W, 10.0f, 20.0f, 30.0f);
    template_->SetWorldMatrix(W);
    template_->SetNearPlane(5.0f);
    template_->SetFarPlane(8000.0f);
    return template_.get();
  }
  void WriteStates(const std::vector<ControlledCameraState>& states) {
    std::ofstream out(folder_ / "ControlledCameraStates.bin", std::ios::binary);
    out.write(reinterpret_cast<const char*>(states.data()), states.size() * sizeof(ControlledCameraState));
  }

  fs::path folder_;
  HWND window_ = nullptr;
  std::unique_ptr<Camera> template_;
};

ControlledCameraState Empty() {
  ControlledCameraState s;
  std::memset(&s, 0, sizeof s);
  return s;
}

float Length(const D3DXVECTOR3& v) { return D3DXVec3Length(&v); }

void ExpectNear(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float tolerance = 1e-3f) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST_F(ControlledCameraTest, StartsFromTheTemplateWithoutAStateFile) {
  CControlledCamera* camera = CControlledCamera::Create(Template());
  ASSERT_EQ(CControlledCamera::GetInstance(), camera);
  EXPECT_EQ(camera->GetName(), "ControlledCamera");
  ExpectNear(Position(camera), D3DXVECTOR3(10, 30, 20));  // its own frame, Y up
  EXPECT_TRUE(D3DXMatrixIsIdentity(&camera->GetOrientation()));
  EXPECT_NEAR(camera->GetNearPlane(), 5.0f, 1e-3f);
  EXPECT_NEAR(camera->GetFarPlane(), 8000.0f, 1.0f);
  EXPECT_NEAR(camera->GetMoveSpeed(), camera->GetFarPlane() * 0.005f, 1e-3f);
  // The scene point, and the view looks along the scene's +Y.
  camera->UpdateViewMatrix();
  const float* world = camera->GetWorldPosition();
  ExpectNear(D3DXVECTOR3(world[0], world[1], world[2]), D3DXVECTOR3(10, 20, 30));
  D3DXVECTOR3 ahead(10, 120, 30), inView;
  D3DXVec3TransformCoord(&inView, &ahead, &camera->m_matView);
  ExpectNear(inView, D3DXVECTOR3(0, 0, 100));
  // A second call returns the same camera unchanged.
  EXPECT_EQ(CControlledCamera::Create(nullptr), camera);
  ExpectNear(Position(camera), D3DXVECTOR3(10, 30, 20));

  // Without template and file: near 100 and far 260000.
  CControlledCamera::SetInstance(nullptr);
  fs::remove(folder_ / "ControlledCameraStates.bin");
  camera = CControlledCamera::Create(nullptr);
  EXPECT_EQ(camera->GetNearPlane(), 100.0f);
  EXPECT_EQ(camera->GetFarPlane(), 260000.0f);
  EXPECT_EQ(camera->GetMoveSpeed(), 40.0f);
}

TEST_F(ControlledCameraTest, ValidRecordOneWinsOverTheTemplateAndNaNRecordsAreEmpty) {
  std::vector<ControlledCameraState> states(10, Empty());
  states[1].position[0] = 1;
  states[1].position[1] = 2;
  states[1].position[2] = 3;
  D3DXMATRIX turn;
  D3DXMatrixRotationY(&turn, 0.5f);
  std::memcpy(states[1].orientation, &turn._11, 64);
  states[1].fov = 0.8f;
  states[1].valid = 1;
  WriteStates(states);
  CControlledCamera* camera = CControlledCamera::Create(Template());
  ExpectNear(Position(camera), D3DXVECTOR3(1, 2, 3));
  EXPECT_EQ(std::memcmp(&camera->GetOrientation()._11, &turn._11, 64), 0);
  EXPECT_FLOAT_EQ(camera->GetMoveSpeed(), 175.0f);
  EXPECT_FLOAT_EQ(camera->GetFov(), 0.8f);
  CControlledCamera::SetInstance(nullptr);

  // A NaN anywhere in a stored record empties it, with one line; a short file fills what it holds.
  states[1].orientation[5] = std::numeric_limits<float>::quiet_NaN();
  states.resize(3);
  WriteStates(states);
  testlog::LogMark mark;
  camera = CControlledCamera::Create(Template());
  EXPECT_EQ(camera->GetState(1).valid, 0);
  EXPECT_EQ(testlog::CountOf(mark.Since(), "not finite"), 1);
  ExpectNear(Position(camera), D3DXVECTOR3(10, 30, 20));
}

TEST_F(ControlledCameraTest, DigitKeysStoreClearAndRestoreAndTheFileKeepsThem) {
  CControlledCamera* camera = CControlledCamera::Create(Template());
  camera->ProcessInput();  // takes the mouse totals as they are
  const D3DXVECTOR3 stored = Position(camera);
  Step(camera, {VK_CONTROL, '3'});
  EXPECT_EQ(camera->GetState(3).valid, 1);
  Step(camera, {VK_UP});
  EXPECT_GT(Position(camera).z, stored.z);
  Step(camera, {'3'});
  ExpectNear(Position(camera), stored);
  Step(camera, {VK_CONTROL, '5'});
  Step(camera, {VK_SHIFT, '5'});
  Step(camera, {VK_UP});
  const D3DXVECTOR3 moved = Position(camera);
  Step(camera, {'5'});
  ExpectNear(Position(camera), moved);

  CControlledCamera::SetInstance(nullptr);
  const std::vector<char> file = ReadFile(folder_ / "ControlledCameraStates.bin");
  ASSERT_EQ(file.size(), 1280u);
  EXPECT_EQ(file[3 * 128 + 108], 1);
  EXPECT_EQ(file[5 * 128 + 108], 0);
  float saved[3];
  std::memcpy(saved, &file[3 * 128], 12);
  ExpectNear(D3DXVECTOR3(saved[0], saved[1], saved[2]), stored);
  float farPlane;
  std::memcpy(&farPlane, &file[3 * 128 + 112], 4);
  EXPECT_NEAR(farPlane, 8000.0f, 1.0f);
  // Bytes nobody writes are zero.
  for (int i = 100; i < 108; ++i) EXPECT_EQ(file[3 * 128 + i], 0);
  for (int i = 0; i < 128; ++i) EXPECT_EQ(file[7 * 128 + i], 0);
}

TEST_F(ControlledCameraTest, KeysCapsLockAndTheWheelMoveBySpeed) {
  CControlledCamera* camera = CControlledCamera::Create(nullptr);  // speed 40, looking along +Z
  camera->ProcessInput();  // takes the mouse totals as they are
  struct Case {
    std::vector<int> keys;
    bool caps;
    int wheel;
    D3DXVECTOR3 move;
  };
  const Case cases[] = {
      {{VK_UP}, false, 0, {0, 0, 40}},
      {{VK_DOWN}, false, 0, {0, 0, -40}},
      {{VK_LEFT}, false, 0, {-40, 0, 0}},
      {{VK_RIGHT}, false, 0, {40, 0, 0}},
      {{VK_END}, false, 0, {0, 40, 0}},
      {{VK_INSERT}, false, 0, {0, -40, 0}},
      {{VK_END, VK_INSERT}, false, 0, {0, 0, 0}},
      {{VK_UP}, true, 0, {0, 0, 8}},
      // The wheel alone decides: one notch back beats the held forward key.
      {{VK_UP}, false, -120, {0, 0, -240}},
      {{}, true, 120, {0, 0, 48}},
  };
  for (const Case& c : cases) {
    BYTE keys[256] = {};
    for (int key : c.keys) keys[key] = 0x80;
    if (c.caps) keys[VK_CAPITAL] = 0x01;
    SetKeyboardState(keys);
    if (c.wheel) {
      ASSERT_TRUE(platform::InjectMouseWheel(window_, c.wheel));
    }
    const D3DXVECTOR3 before = Position(camera);
    camera->ProcessInput();
    ExpectNear(Position(camera) - before, c.move);
  }
}

TEST_F(ControlledCameraTest, MouseLookStopsShortOfVerticalAndNothingMovesOutsideTheWindow) {
  CControlledCamera* camera = CControlledCamera::Create(nullptr);
  camera->SetWindow(window_);
  camera->ProcessInput();  // takes the mouse totals as they are
  Step(camera, {VK_LBUTTON});  // the drag captures the cursor at (100, 100)
  // Drag upwards far beyond the vertical, a little at a time; each step puts the cursor back.
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(platform::InjectMouseMove(window_, 100, 100 - 50));
    Step(camera, {VK_LBUTTON});
  }
  camera->ProcessInput();
  D3DXVECTOR3 f, z(0, 0, 1);
  D3DXVec3TransformCoord(&f, &z, &camera->GetOrientation());
  D3DXVec3Normalize(&f, &f);
  const float fromUp = std::acos(std::min(1.0f, std::fabs(f.y)));
  EXPECT_GT(fromUp, 0.0099f);
  EXPECT_LT(fromUp, 0.2f);
  // Yaw still turns.
  const D3DXMATRIX before = camera->GetOrientation();
  ASSERT_TRUE(platform::InjectMouseMove(window_, 150, 100));
  Step(camera, {VK_LBUTTON});
  EXPECT_NE(std::memcmp(&before, &camera->GetOrientation(), sizeof before), 0);
  POINT cursor;
  GetCursorPos(&cursor);
  EXPECT_EQ(cursor.x, camera->m_nSavedCursorX);  // put back while dragging

  // Outside the window: keys and travel have no effect, now or later.
  SetCursorPos(100, 100);
  camera->ProcessInput();
  const D3DXMATRIX orientation = camera->GetOrientation();
  const D3DXVECTOR3 position = Position(camera);
  ASSERT_TRUE(platform::InjectMouseMove(window_, 300, 300));
  ASSERT_TRUE(platform::InjectMouseWheel(window_, 240));
  SetCursorPos(900, 700);
  Step(camera, {VK_UP, VK_RBUTTON});
  ExpectNear(Position(camera), position);
  SetCursorPos(100, 100);
  Step(camera, {});
  ExpectNear(Position(camera), position);
  EXPECT_EQ(std::memcmp(&orientation, &camera->GetOrientation(), sizeof orientation), 0);
}

TEST_F(ControlledCameraTest, TimerStepsTheSingletonFromTheMessageLoop) {
  CControlledCamera* camera = CControlledCamera::Create(nullptr);
  const float start = Position(camera).z;
  Press({VK_UP});
  const DWORD until = GetTickCount() + 2000;
  MSG msg;
  while (Position(camera).z == start && GetTickCount() < until) {
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    Sleep(5);
  }
  ReleaseKeys();
  EXPECT_GT(Position(camera).z, start);
}

TEST_F(ControlledCameraTest, InstanceSlotsAndControlKeys) {
  CControlledCamera* first = CControlledCamera::Create(nullptr);
  CControlledCamera* other = new CControlledCamera();
  other->SetPersistStates(false);
  CControlledCamera* slot = other;
  EXPECT_EQ(CControlledCamera::ExchangeInstance(slot), first);  // returned, not deleted
  EXPECT_EQ(CControlledCamera::GetInstance(), other);
  first->SetPersistStates(false);
  delete first;
  CControlledCamera::SetInstance(nullptr);
  EXPECT_EQ(CControlledCamera::GetInstance(), nullptr);

  CControlledCamera free;
  free.SetPersistStates(false);
  CRoundControlledCamera orbit(false);
  orbit.SetPersistStates(false);
  struct KeyCase {
    int key;
    bool free, orbit;
  };
  const KeyCase keys[] = {{1, true, true},   {2, true, false},  {4, true, false},  {16, true, false},
                          {17, true, true},  {20, true, true},  {'0', true, true}, {'9', true, true},
                          {255, true, true}, {35, true, true},  {37, true, true},  {40, true, true},
                          {45, true, true},  {34, false, true}, {46, false, true}, {'W', false, false},
                          {13, false, false}, {27, false, false}};
  for (const KeyCase& k : keys) {
    EXPECT_EQ(free.IsControlKey(k.key), k.free) << k.key;
    EXPECT_EQ(orbit.IsControlKey(k.key), k.orbit) << k.key;
  }
}

TEST_F(ControlledCameraTest, OrbitCameraOrbitsZoomsAndAims) {
  CRoundControlledCamera* orbit = static_cast<CRoundControlledCamera*>(CRoundControlledCamera::Create(false));
  ASSERT_EQ(CControlledCamera::GetInstance(), orbit);
  EXPECT_EQ(CRoundControlledCamera::Create(true), orbit);
  ExpectNear(Position(orbit), D3DXVECTOR3(0, 0, 20000));
  orbit->SetPositionAndDirection(D3DXVECTOR3(0, -1000, 0), D3DXVECTOR3(1, 0, 0));
  // The middle angle of the band (pi/6 ... 2pi/3) to the direction of the centre.
  const D3DXVECTOR3 d = orbit->GetDirection();
  EXPECT_NEAR(std::acos(d.y), (0.5235988f + 2.0943952f) / 2.0f, 1e-4f);
  EXPECT_GT(d.x, 0.0f);  // the heading of the given direction stays
  const float radius = Length(Position(orbit));
  Step(orbit, {VK_LEFT});
  Step(orbit, {VK_UP});
  EXPECT_NEAR(Length(Position(orbit)), radius, 0.05f);
  EXPECT_GT(Length(Position(orbit) - D3DXVECTOR3(0, -1000, 0)), 1.0f);
  Step(orbit, {VK_INSERT});
  EXPECT_NEAR(Length(Position(orbit)), radius - 100.0f, 0.05f);
  Step(orbit, {VK_DELETE});
  EXPECT_FLOAT_EQ(orbit->GetRoll(), -0.01f);
  orbit->SetDistance(50.0f);
  EXPECT_NEAR(Length(Position(orbit)), 50.0f, 1e-3f);
  orbit->UpdateViewMatrix();
  const float* p = orbit->GetWorldPosition();
  ExpectNear(D3DXVECTOR3(p[0], p[1], p[2]), Position(orbit));

  // The view of the axes: the eye maps to the origin, the look direction to +Z.
  const D3DXVECTOR3 f(0, 1, 0), u(0, 0, 1), r(1, 0, 0), e(5, 6, 7);
  const D3DXMATRIX view = ViewMatrixFromAxes(f, u, r, e);
  D3DXVECTOR3 out;
  D3DXVec3TransformCoord(&out, &e, &view);
  ExpectNear(out, D3DXVECTOR3(0, 0, 0));
  const D3DXVECTOR3 ahead = e + f * 3.0f;
  D3DXVec3TransformCoord(&out, &ahead, &view);
  ExpectNear(out, D3DXVECTOR3(0, 0, 3));
}

TEST_F(ControlledCameraTest, SceneSwitchesToTheControlledCamera) {
  scenetest::NullDevice device;
  device.Create();
  {
    Scene scene(device.Device());
    scene.SetCurrentCamera(Template());
    Camera* camera = scene.UseControlledCamera();
    EXPECT_EQ(camera, CControlledCamera::GetInstance());
    EXPECT_EQ(scene.GetCurrentCamera(), camera);
    EXPECT_EQ(scene.UseControlledCamera(), camera);
    scene.Render();
    const float* p = camera->GetWorldPosition();
    ExpectNear(D3DXVECTOR3(p[0], p[1], p[2]), D3DXVECTOR3(10, 20, 30));
    scene.SetCurrentCamera(nullptr);
  }
  device.Destroy();
}

}  // namespace
