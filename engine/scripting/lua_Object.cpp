/*
 * Exposes scene objects to Lua. Each lua_Object wraps a possibly null m_pObject living in
 * m_pScene, and owns an AnimationController made in the constructor and deleted in the destructor.
 * kObjectMethods pairs script names with members for LuaClassBinder to register. Methods pop their
 * arguments from the top of the stack, last argument first, log and return no results on bad
 * input, and call HasNode before touching the object. Whenever a method rewrites the local matrix
 * it also clears the object's static flag if that was set. DrawDebugInfo, switched by
 * OutputDebugInfo and sized by SetBoundingBoxSize, draws the name and a wire cube.
 */
#include "engine/scripting/lua_Object.h"

#include "engine/core/Log.h"
#include "engine/debug/DebugInfo.h"
#include "engine/render/DeviceStateManager.h"
#include "engine/scene/AnimationController.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Object.h"
#include "engine/scene/Scene.h"
#include "engine/scripting/LuaGlobals.h"
#include "engine/scripting/Unit.h"

#include <cmath>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

namespace {
// One unit in the last place above pi/180, the factor the scripts' angles have always used.
float DegreeFactor() {
  const uint32_t bits = 0x3C8EFA36u;
  float factor;
  std::memcpy(&factor, &bits, sizeof factor);
  return factor;
}

// Lives as long as the program, so NodeName can return a reference even when no object is
// attached.
const std::string kNoName;

bool TopIsBoolean(lua_State* L) { return lua_gettop(L) > 0 && lua_type(L, -1) == LUA_TBOOLEAN; }
// lua_isnumber also accepts strings that convert to numbers.
bool TopIsNumber(lua_State* L) { return lua_gettop(L) > 0 && lua_isnumber(L, -1); }
}  // namespace

static const LuaMethodEntry<lua_Object> kObjectMethods[] = {
    {"GetPosition", &lua_Object::GetPosition},
    {"SetPosition", &lua_Object::SetPosition},
    {"AddAnimation", &lua_Object::AddAnimation},
    {"StartAnimation", &lua_Object::StartAnimation},
    {"StopAnimation", &lua_Object::StopAnimation},
    {"Link", &lua_Object::Link},
    {"Unlink", &lua_Object::Unlink},
    {"Clone", &lua_Object::Clone},
    {"GetName", &lua_Object::GetName},
    {"IsAnimationStarted", &lua_Object::IsAnimationStarted},
    {"StartUnblockedAnimation", &lua_Object::StartUnblockedAnimation},
    {"OutputDebugInfo", &lua_Object::OutputDebugInfo},
    {"SetBoundingBoxSize", &lua_Object::SetBoundingBoxSize},
    {"SetStartAnimationFromParent", &lua_Object::SetStartAnimationFromParent},
    {"GetDistanceToUnit", &lua_Object::GetDistanceToUnit},
    {"GetDistanceToCamera", &lua_Object::GetDistanceToCamera},
    {"SetAnimationSpeed", &lua_Object::SetAnimationSpeed},
    {"PrintHierarchyToLog", &lua_Object::PrintHierarchyToLog},
    {"SetMatrixFromObject", &lua_Object::SetMatrixFromObject},
    {"SetMatrixFromObjectAbs", &lua_Object::SetMatrixFromObjectAbs},
    {"RotateX", &lua_Object::RotateX},
    {"RotateY", &lua_Object::RotateY},
    {"RotateZ", &lua_Object::RotateZ},
    {"RotateParentZ", &lua_Object::RotateParentZ},
    {"SetScale", &lua_Object::SetScale},
    {"GetEulerAngles", &lua_Object::GetEulerAngles},
    {"GetParentName", &lua_Object::GetParentName},
    {nullptr, nullptr},
};

const LuaMethodEntry<lua_Object>* lua_Object::LuaMethods() { return kObjectMethods; }

void RegisterLuaObject(lua_State* L) { LuaClassBinder<lua_Object>::Register(L); }

lua_Object::lua_Object() : m_pAnimationController(new AnimationController()) {}

lua_Object::~lua_Object() {
  // m_nKind == 2 only adds one more tab to the log line.
  if (m_bDebugOutput)
    LogMessage(m_nKind == 2 ? "\t\tLuaObject \"%s\" deleted.\n" : "\tLuaObject \"%s\" deleted.\n", NodeName().c_str());
  delete m_pAnimationController;
}

const std::string& lua_Object::NodeName() const { return m_pObject ? m_pObject->GetName() : kNoName; }

// Logs the calling method's name and returns false when nothing is attached. Callers stop on
// false.
bool lua_Object::HasNode(const char* method) const {
  if (m_pObject) return true;
  LogMessage("lua_Object::%s lua_Object does not have attached Object\n", method);
  return false;
}

void lua_Object::LogNameLine() const { LogMessage("\tObject name: \"%s\"\n", NodeName().c_str()); }

void lua_Object::DrawDebugInfo() {
  if (!m_bDebugOutput || !m_pObject) return;
  CDebugInfo* debug = CDebugInfo::GetInstance();
  CDeviceStateManager* state = CDeviceStateManager::Instance();
  if (!debug || !state) return;
  const float* w = m_pObject->GetWorldPosition();
  const D3DXVECTOR3 p(w[0], w[1], w[2]);
  D3DXVECTOR3 view, screen;
  // TransformCoord divides by w, so screen holds device coordinates that lie in -1..1 when
  // visible.
  D3DXVec3TransformCoord(&view, &p, &state->GetTransform(D3DTS_VIEW));
  D3DXVec3TransformCoord(&screen, &view, &state->GetTransform(D3DTS_PROJECTION));
  D3DVIEWPORT9 viewport = {};
  if (IDirect3DDevice9* device = state->GetDevice()) device->GetViewport(&viewport);
  const D3DXCOLOR white(255.0f, 255.0f, 255.0f, 255.0f);
  // The name is drawn only strictly inside the screen and in front of the camera (view z > 0). The
  // cube below is drawn regardless.
  if (screen.x > -1.0f && screen.x < 1.0f && screen.y > -1.0f && screen.y < 1.0f && view.z > 0.0f) {
    // Device to pixels with the viewport offset and y flipped: screen (0.5, 0.5) on an 800 x 600
    // viewport at 0, 0 gives 600, 150.
    const uint32_t x = uint32_t(float(viewport.X) + (screen.x + 1.0f) * float(viewport.Width) / 2.0f);
    const uint32_t y = uint32_t(float(viewport.Y) + (1.0f - screen.y) * float(viewport.Height) / 2.0f);
    // Names are cut to 255 characters.
    debug->DrawText(x, y, NodeName().substr(0, 255), white, false);
  }
  // Half the edge length; the cube is centred on the world position.
  const float h = m_fDebugBoxSize / 2.0f;
  D3DXVECTOR3 c[8];
  for (int i = 0; i < 8; ++i) {
    // Corners 0 to 3 run around the bottom face (−x−y, +x−y, +x+y, −x+y) and 4 to 7 repeat them on
    // top. The edge list is therefore both squares plus four verticals.
    const bool px = i == 1 || i == 2 || i == 5 || i == 6;
    const bool py = i == 2 || i == 3 || i == 6 || i == 7;
    const bool pz = i >= 4;
    c[i] = D3DXVECTOR3(p.x + (px ? h : -h), p.y + (py ? h : -h), p.z + (pz ? h : -h));
  }
  static const int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                    {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  for (const auto& e : kEdges) debug->AddLine(c[e[0]], c[e[1]], white);
}

int lua_Object::GetPosition(lua_State* L) {
  if (!HasNode("GetPosition")) return 0;
  const float* w = m_pObject->GetWorldPosition();
  LuaPushVector(L, w[0], w[1], w[2]);
  return 1;
}

int lua_Object::SetPosition(lua_State* L) {
  float v[3] = {};
  // Pops z, then y, then x, so the call is SetPosition(x, y, z). A bad value partway leaves the
  // values already read popped.
  for (int i = 2; i >= 0; --i) {
    if (!TopIsNumber(L)) {
      LogMessage("Object Error: bad parameters at function Object::SetPosition\n");
      LogNameLine();
      return 0;
    }
    v[i] = float(lua_tonumber(L, -1));
    lua_pop(L, 1);
  }
  if (!HasNode("SetPosition")) return 0;
  D3DXMATRIX& local = m_pObject->GetLocalMatrix();
  // Overwrites the whole local matrix with a pure translation, so any rotation or scale in it is
  // lost.
  D3DXMatrixTranslation(&local, v[0], v[1], v[2]);
  if (m_pObject->IsStatic()) m_pObject->ClearStatic();
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  Object* parent = m_pObject->GetParent();
  // The world matrix is refreshed at once from the parent's world matrix, or from the identity
  // when there is no parent.
  m_pObject->UpdateWorldMatrix(parent ? parent->GetWorldMatrix() : identity);
  return 0;
}

int lua_Object::AddAnimation(lua_State* L) {
  if (!HasNode("AddAnimation")) return 0;
  return m_pAnimationController->LuaAddAnimation(L, m_pObject);
}

int lua_Object::StartAnimation(lua_State* L) { return m_pAnimationController->LuaStart(L); }

int lua_Object::StopAnimation(lua_State* L) { return m_pAnimationController->LuaStop(L); }

// Calls the same LuaStart as StartAnimation.
int lua_Object::StartUnblockedAnimation(lua_State* L) { return m_pAnimationController->LuaStart(L); }

int lua_Object::Relink(lua_State* L, bool link) {
  const char* method = link ? "Link" : "Unlink";
  // The other object is the top argument; on an empty stack index 1 is checked.
  lua_Object* child = LuaClassBinder<lua_Object>::Check(L, lua_gettop(L) > 0 ? lua_gettop(L) : 1);
  if (!child) {
    LogMessage("lua_Object::%s wrong argument passed\n", method);
    return 0;
  }
  lua_pop(L, 1);
  if (!child->m_pObject) {
    LogMessage("lua_Object::%s lua_Object does not have attached Object\n", method);
    return 0;
  }
  if (!HasNode(method)) return 0;
  Object* node = child->m_pObject;
  // Link moves the child from its current parent under this object. Unlink moves it from this
  // object to the scene root.
  Object* oldParent = node->GetParent();
  Object* root = m_pScene ? m_pScene->GetRoot() : nullptr;
  Object* newParent = link ? m_pObject : root;
  // Below itself or below one of its own descendants, the node and its subtree would form a loop of
  // parents, cut off from the scene, that every walk up the hierarchy would run around for good.
  bool below = false;
  for (Object* up = newParent; up && !below; up = up->GetParent()) below = up == node;
  // A node with no parent, or no scene root on Unlink, is refused.
  if (!oldParent || !newParent || below) {
    LogMessage("lua_Object::%s wrong argument passed\n", method);
    return 0;
  }
  D3DXMATRIX inverse;
  // For Unlink the base is the root's local matrix, not its world matrix.
  const D3DXMATRIX& base = link ? m_pObject->GetWorldMatrix() : root->GetLocalMatrix();
  // If the base is singular the identity is used, so the node's old world matrix becomes its local
  // matrix.
  if (!D3DXMatrixInverse(&inverse, nullptr, &base)) D3DXMatrixIdentity(&inverse);
  // Keeps the world placement: old world = local × old parent world, and the inverse of the new
  // base turns that into the new local. A parent translated by (5,0,0), a new base at (2,0,0) and
  // an identity local give a translation of (3,0,0).
  D3DXMATRIX moved = node->GetLocalMatrix() * oldParent->GetWorldMatrix() * inverse;
  node->SetLocalMatrix(moved);
  if (node->IsStatic()) node->ClearStatic();
  if (link) {
    oldParent->RemoveChild(node);
    m_pObject->AddChild(node);
  } else {
    m_pObject->RemoveChild(node);
    root->AddChild(node);
  }
  return 0;
}

int lua_Object::Link(lua_State* L) { return Relink(L, true); }

int lua_Object::Unlink(lua_State* L) { return Relink(L, false); }

int lua_Object::Clone(lua_State* L) {
  std::string suffix;
  if (!LuaPopString(L, lua_gettop(L), suffix)) {
    LogMessage("Object Error: bad parameters at function lua_Object::Clone\n");
    LogNameLine();
    return 0;
  }
  if (!HasNode("Clone") || !m_pScene) return 0;
  // The copy's name is the object's name plus the suffix.
  Object* copy = new Object(*m_pObject, m_pObject->GetName() + suffix);
  // Checked before AddObject. On a clash the copy is still registered, then detached from its
  // parent and passed to DeleteAfterRegistry.
  const bool taken = m_pScene->GetObjects().count(copy->GetName()) != 0;
  m_pScene->AddObject(copy);
  if (taken) {
    if (copy->GetParent()) copy->GetParent()->RemoveChild(copy);
    m_pScene->DeleteAfterRegistry(copy);
  }
  return 0;
}

int lua_Object::GetName(lua_State* L) {
  if (!HasNode("GetName")) return 0;
  lua_pushstring(L, m_pObject->GetName().c_str());
  return 1;
}

int lua_Object::IsAnimationStarted(lua_State* L) {
  std::string name;
  if (!LuaPopString(L, lua_gettop(L), name)) {
    LogMessage("Object Error: bad parameter(1) at function lua_Object::IsAnimationStarted. expected string\n");
    LogNameLine();
    // Pushes false on bad input, so the script always gets one boolean back.
    lua_pushboolean(L, 0);
    return 1;
  }
  lua_pushboolean(L, m_pAnimationController->IsAnimationStarted(name));
  return 1;
}

int lua_Object::OutputDebugInfo(lua_State* L) {
  const int expected = lua_gettop(L) - 1;
  if (!TopIsBoolean(L)) {
    LogMessage("Object Error: bad parameters at function lua_Object::OutputDebugInfo\n");
    LogNameLine();
    return 0;
  }
  // Turns on or off both DrawDebugInfo and the deletion log lines for this wrapper.
  m_bDebugOutput = lua_toboolean(L, -1) != 0;
  lua_pop(L, 1);
  LuaStackCheck(L, "lua_Object::OutputDebugInfo", expected);
  return 0;
}

int lua_Object::SetBoundingBoxSize(lua_State* L) {
  const int expected = lua_gettop(L) - 1;
  if (!TopIsNumber(L)) {
    LogMessage("Object Error: bad parameters at function lua_Object::SetBoundingBoxSize\n");
    LogNameLine();
    return 0;
  }
  // The edge length of the debug cube. It is not range-checked, so zero or negative values are
  // kept.
  m_fDebugBoxSize = float(lua_tonumber(L, -1));
  lua_pop(L, 1);
  LuaStackCheck(L, "lua_Object::SetBoundingBoxSize", expected);
  return 0;
}

int lua_Object::SetStartAnimationFromParent(lua_State* L) {
  // Two booleans, value then recursive: SetStartAnimationFromParent(true, false).
  const int expected = lua_gettop(L) - 2;
  if (!TopIsBoolean(L)) {
    LogMessage("Error at function lua_Object::SetStartAnimationFromParent bad parameter 2 expected boolean.\n");
    LogNameLine();
    return 0;
  }
  const bool recursive = lua_toboolean(L, -1) != 0;
  lua_pop(L, 1);
  if (!TopIsBoolean(L)) {
    LogMessage("Error at function lua_Object::SetStartAnimationFromParent bad parameter 1 expected boolean.\n");
    LogNameLine();
    return 0;
  }
  const bool value = lua_toboolean(L, -1) != 0;
  lua_pop(L, 1);
  if (!HasNode("SetStartAnimationFromParent")) return 0;
  m_pObject->SetStartAnimationFromParent(value, recursive);
  LuaStackCheck(L, "lua_Object::SetStartAnimationFromParent", expected);
  return 0;
}

int lua_Object::GetDistanceToUnit(lua_State* L) {
  // Only userdata passes. On failure 0 is pushed so the script still gets a number.
  if (lua_gettop(L) == 0 || !lua_isuserdata(L, -1)) {
    LogMessage("Error at function lua_Object::GetDistanceToUnit bad parameter 1, expected unit.\n");
    LogNameLine();
    lua_pushnumber(L, 0);
    return 1;
  }
  // One value is popped and one pushed, so the height is unchanged.
  const int expected = lua_gettop(L);
  CUnit* unit = LuaClassBinder<CUnit>::Check(L, lua_gettop(L));
  lua_pop(L, 1);
  float distance = 0.0f;
  // Userdata that is not a unit, or no attached object, gives 0.
  if (unit && m_pObject) {
    const float* w = m_pObject->GetWorldPosition();
    const D3DXVECTOR3 d(unit->m_vPosition.x - w[0], unit->m_vPosition.y - w[1], unit->m_vPosition.z - w[2]);
    distance = D3DXVec3Length(&d);
  }
  lua_pushnumber(L, distance);
  LuaStackCheck(L, "lua_Object::GetDistanceToUnit", expected);
  return 1;
}

int lua_Object::GetDistanceToCamera(lua_State* L) {
  float distance = 0.0f;
  Camera* camera = m_pScene ? m_pScene->GetCurrentCamera() : nullptr;
  // HasNode logs when nothing is attached. Without a camera, 0 is returned with no log.
  if (HasNode("GetDistanceToCamera") && camera) {
    const float* a = m_pObject->GetWorldPosition();
    const float* b = camera->GetWorldPosition();
    const D3DXVECTOR3 d(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
    distance = D3DXVec3Length(&d);
  }
  lua_pushnumber(L, distance);
  return 1;
}

int lua_Object::SetAnimationSpeed(lua_State* L) {
  // The call takes (name, speed), so the speed is on top.
  if (!TopIsNumber(L)) {
    LogMessage("Error: bad parameter(2) at function lua_Object::SetAnimationSpeeed. expected number\n");
    LogNameLine();
    return 0;
  }
  const float speed = float(lua_tonumber(L, -1));
  lua_pop(L, 1);
  std::string name;
  if (!LuaPopString(L, lua_gettop(L), name)) {
    LogMessage("Error: bad parameter(1) at function lua_Object::SetAnimationSpeeed. expected string\n");
    LogNameLine();
    return 0;
  }
  // Needs no attached object, only the controller.
  m_pAnimationController->SetAnimationSpeed(name, speed);
  return 0;
}

int lua_Object::PrintHierarchyToLog(lua_State*) {
  if (!HasNode("PrintHierarchyToLog")) return 0;
  LogMessage("Hierarchy.\n");
  // Breadth-first: every object at one depth is logged before the next depth, with one dash per
  // level. A root with children A and B, where A has A1, prints root, -A, -B, --A1, so the dashes
  // do not show which parent a line belongs to.
  std::deque<std::pair<Object*, int>> queue{{m_pObject, 0}};
  while (!queue.empty()) {
    const std::pair<Object*, int> item = queue.front();
    queue.pop_front();
    for (int i = 0; i < item.second; ++i) LogMessage("-");
    LogMessage("\"%s\"\n", item.first->GetName().c_str());
    for (Object* child : item.first->GetChildren()) queue.emplace_back(child, item.second + 1);
  }
  return 0;
}

int lua_Object::SetMatrixFrom(lua_State* L, bool world, const char* label) {
  const int expected = lua_gettop(L) - 1;
  // The other object is the single argument. If it is not a lua_Object, nothing is popped.
  lua_Object* other = LuaClassBinder<lua_Object>::Check(L, lua_gettop(L) > 0 ? lua_gettop(L) : 1);
  if (!other) return 0;
  lua_pop(L, 1);
  if (!HasNode(world ? "SetMatrixFromObjectAbs" : "SetMatrixFromObject")) return 0;
  if (!other->m_pObject) {
    LogMessage("lua_Object::%s lua_Object does not have attached Object\n",
               world ? "SetMatrixFromObjectAbs" : "SetMatrixFromObject");
    return 0;
  }
  // The world variant copies the other's world matrix into this local matrix, so the two match in
  // world space only when this object's parent world matrix is the identity. This object's world
  // matrix is not refreshed here.
  m_pObject->SetLocalMatrix(world ? other->m_pObject->GetWorldMatrix() : other->m_pObject->GetLocalMatrix());
  if (m_pObject->IsStatic()) m_pObject->ClearStatic();
  LuaStackCheck(L, label, expected);
  return 0;
}

int lua_Object::SetMatrixFromObject(lua_State* L) { return SetMatrixFrom(L, false, "lua_Object::SetMatrixFromObject"); }

int lua_Object::SetMatrixFromObjectAbs(lua_State* L) {
  return SetMatrixFrom(L, true, "lua_Object::SetMatrixFromObjectAbs");
}

// which: 0 X, 1 Y, 2 Z, 3 parent Z, 4 scale.
int lua_Object::Transform(lua_State* L, const char* method, int which) {
  const int expected = lua_gettop(L) - 1;
  if (!TopIsNumber(L)) {
    LogMessage("Object Error: bad parameter (1) at function lua_Object::%s expected number\n", method);
    LogNameLine();
    return 0;
  }
  const float value = float(lua_tonumber(L, -1));
  lua_pop(L, 1);
  if (!HasNode(method)) return 0;
  D3DXMATRIX m;
  // Rotations take degrees and turn them into radians by DegreeFactor. Scaling uses the raw value.
  const float angle = value * DegreeFactor();
  D3DXMATRIX& local = m_pObject->GetLocalMatrix();
  switch (which) {
    case 0:
      // D3DX multiplies row vectors from the left, so a matrix in front acts in the object's own
      // frame, before its existing local transform.
      local = *D3DXMatrixRotationX(&m, angle) * local;
      break;
    case 1:
      local = *D3DXMatrixRotationY(&m, angle) * local;
      break;
    case 2:
      local = *D3DXMatrixRotationZ(&m, angle) * local;
      break;
    case 3:
      // Multiplied after, so the turn is about the parent's Z axis through the parent's origin.
      local = local * *D3DXMatrixRotationZ(&m, angle);
      break;
    default:
      // Uniform and cumulative: SetScale(2) twice gives four times the size.
      local = *D3DXMatrixScaling(&m, value, value, value) * local;
      break;
  }
  if (m_pObject->IsStatic()) m_pObject->ClearStatic();
  char label[64];
  // "lua_Object::" plus the longest method name, RotateParentZ, fits easily in 64 characters.
  std::snprintf(label, sizeof label, "lua_Object::%s", method);
  LuaStackCheck(L, label, expected);
  return 0;
}

int lua_Object::RotateX(lua_State* L) { return Transform(L, "RotateX", 0); }
int lua_Object::RotateY(lua_State* L) { return Transform(L, "RotateY", 1); }
int lua_Object::RotateZ(lua_State* L) { return Transform(L, "RotateZ", 2); }
int lua_Object::RotateParentZ(lua_State* L) { return Transform(L, "RotateParentZ", 3); }
int lua_Object::SetScale(lua_State* L) { return Transform(L, "SetScale", 4); }

int lua_Object::GetEulerAngles(lua_State* L) {
  if (!HasNode("GetEulerAngles")) return 0;
  // Nothing is popped and one vector is pushed.
  const int expected = lua_gettop(L) + 1;
  const D3DXMATRIX& m = m_pObject->GetWorldMatrix();
  // Read from the world matrix. An _13 outside [-1, 1] makes a NaN.
  const float a = std::asin(m._13);
  float b = std::atan2(m._21, m._22);
  // b is negated unless a reaches the constant. A NaN a compares false, so b is negated then too.
  if (!(a >= 1.5707964f)) b = -b;
  // The third component is always 0.
  LuaPushVector(L, a, b, 0.0f);
  LuaStackCheck(L, "lua_Object::GetEulerAngles", expected);
  return 1;
}

int lua_Object::GetParentName(lua_State* L) {
  if (!HasNode("GetParentName")) return 0;
  lua_pushstring(L, m_pObject->GetParentName().c_str());
  return 1;
}
