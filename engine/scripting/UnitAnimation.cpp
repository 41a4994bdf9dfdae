// A unit's animations: registering and starting them on its controller, rates that follow the move
// speed, and the animation set, a play list started back to back that drives the move speed.
#include "engine/core/Log.h"
#include "engine/debug/DebugInfo.h"
#include "engine/scene/GeomObject.h"
#include "engine/scripting/Unit.h"
#include "engine/scripting/UnitLua.h"

#include <map>

using namespace unitlua;

namespace {
// The debug text columns of the units, process-wide.
std::map<const CUnit*, int>& TextColumns() {
  // Allocated on first use and never deleted, so the map stays usable during static destruction;
  // entries are keyed by unit address and are only ever added.
  static std::map<const CUnit*, int>* columns = new std::map<const CUnit*, int>();
  return *columns;
}
// Base for the next unit's debug column: each newly seen unit gets this value plus 300, then the
// value grows by 330, so the first three units draw at x 310, 640 and 970.
int g_nNextTextColumn = 10;

// Takes the frame range and the names from the top down: last, first, then each name.
bool PopRange(lua_State* L, float& first, float& last) { return PopNumber(L, last) && PopNumber(L, first); }
}  // namespace

// Returns an empty string when the index is past the end, which covers an empty set.
std::string CUnit::GetCurrentSetAnimation() const {
  return m_CurrentSetAnimation < m_AnimationSet.size() ? m_AnimationSet[m_CurrentSetAnimation] : std::string();
}

// Looping advances and wraps: with three names, index 2 goes to 3 and then back to 0. Otherwise
// the front name is removed and the set works as a queue, returning the new front, or an empty
// string once it runs out.
std::string CUnit::NextSetAnimation() {
  if (m_bAnimationSetLoop) {
    m_CurrentSetAnimation = m_CurrentSetAnimation < m_AnimationSet.size() ? m_CurrentSetAnimation + 1 : 0;
    if (m_CurrentSetAnimation >= m_AnimationSet.size()) m_CurrentSetAnimation = 0;
  } else {
    if (!m_AnimationSet.empty()) m_AnimationSet.erase(m_AnimationSet.begin());
    m_CurrentSetAnimation = 0;
  }
  return GetCurrentSetAnimation();
}

// Only names the controller already knows go in. A name can be added more than once, and each add
// restarts the set at its first entry.
bool CUnit::AddAnimationToSet(const std::string& name) {
  if (!m_pAnimationController->FindAnimation(name)) {
    LogMessage("Error at CUnit::AddAnimationToSet failed to add animation %s to set,\n", name.c_str());
    LogMessage(" animation with given name was not added to controller\n");
    return false;
  }
  m_AnimationSet.push_back(name);
  m_CurrentSetAnimation = 0;
  return true;
}

void CUnit::SetUseAnimationSet(bool on) {
  m_bUseAnimationSet = on;
  // A played set and the collision external animation exclude each other, so enabling the set
  // turns that animation off.
  if (on) m_bEnableCollisionExternalAnimation = false;
}

void CUnit::SetAnimationSetLoop(bool on) {
  m_bAnimationSetLoop = on;
  // Changing the loop mode restarts the set at its first entry.
  m_CurrentSetAnimation = 0;
}

size_t CUnit::GetNumAnimationsInSetName(const std::string& name) const {
  size_t count = 0;
  // Counts only the unbroken run of equal names from the current entry: for the set walk, walk,
  // run, walk at index 0, walk gives 2 and run gives 0.
  for (size_t i = m_CurrentSetAnimation; i < m_AnimationSet.size() && m_AnimationSet[i] == name; ++i) ++count;
  return count;
}

bool CUnit::AddSpeedDependentAnimation(const std::string& name, float referenceSpeed) {
  // The negated test also rejects NaN, which compares false with zero.
  if (!(referenceSpeed > 0.0f)) {
    LogMessage("Failed to add speed dependent animation, unit speed must be > 0.\n");
    return false;
  }
  AnimationEntry* entry = m_pAnimationController->FindAnimation(name);
  if (!entry) {
    LogMessage("Failed to add speed dependent animation, no animation with name %s at unit %s.\n", name.c_str(),
               m_sName.c_str());
    return false;
  }
  // Tiny positive speeds are raised to 0.001, so 0.0001 is stored as 0.001.
  const float stored = referenceSpeed > 0.001f ? referenceSpeed : 0.001f;
  // Records are matched by controller entry, so adding a known animation again only replaces its
  // reference speed.
  for (SpeedDependentAnimation& known : m_SpeedDependentAnimations) {
    if (known.animation == entry) {
      known.referenceSpeed = stored;
      return true;
    }
  }
  m_SpeedDependentAnimations.push_back({entry, stored});
  return true;
}

float CUnit::GetAnimationSpeed(const std::string& name) const {
  AnimationEntry* entry = m_pAnimationController->FindAnimation(name);
  // Unknown names read as speed 0.
  return entry ? entry->speed : 0.0f;
}

std::pair<float, float> CUnit::GetSetAnimationParameters(const std::string& name) const {
  // Each pair holds the move speeds at the start and at the end of an animation's play; names
  // without parameters get (0, 0).
  auto found = m_SetAnimationSpeeds.find(name);
  return found == m_SetAnimationSpeeds.end() ? std::pair<float, float>(0.0f, 0.0f) : found->second;
}

void CUnit::UpdateAnimationSet() {
  // Nothing changes, m_fSpeed included, while the set is off or empty.
  if (!m_bUseAnimationSet || m_AnimationSet.empty()) return;
  std::string name = GetCurrentSetAnimation();
  AnimationEntry* entry = m_pAnimationController->FindAnimation(name);
  if (!entry) return;
  AnimationController& controller = *m_pAnimationController;
  const float dt = FrameStep();
  bool start = false;
  float offset = 0.0f;
  // First case: the current set entry is playing, so only its end within this frame starts the
  // next one.
  if (controller.GetCurrent() && controller.IsAnimationStarted(entry, false)) {
    // Time left is the length times the unplayed fraction: a length of 2 at progress 0.99 leaves
    // 0.02, which is below a frame step of 0.033.
    const float remaining = controller.GetAnimationLength(name) * (1.0f - controller.GetAnimationProgress(name));
    if (remaining < dt) {
      // It ends within this frame: the next one starts where it ended.
      offset = dt - remaining;
      m_bSetAnimationStarted = false;
      name = NextSetAnimation();
      // An empty name means a non-looping set has run out: nothing starts, and m_fSpeed keeps its
      // last value.
      if (name.empty()) return;
      // The overshoot, 0.013 in the example above, is carried into the next animation's own time
      // by its speed, so at speed 2 it starts 0.026 in. An unknown next name leaves the overshoot
      // unscaled.
      if (AnimationEntry* next = controller.FindAnimation(name)) offset *= next->speed;
      start = true;
    }
  } else {
    // Second case: nothing of the set is playing. If one was started earlier, it finished between
    // frames, and the next one starts late by the time already passed.
    if (m_bSetAnimationStarted) {
      // Overshoot past the end, in animation time: a start at 10, length 2, now 12.1 and speed 1
      // give 0.1, and with a 0.033 step the next one starts 0.133 in.
      const float late =
          (controller.GetTime() - m_SetAnimation.startTime - controller.GetAnimationLength(name)) * entry->speed;
      offset = dt * entry->speed + late;
      m_bSetAnimationStarted = false;
      name = NextSetAnimation();
      if (name.empty()) return;
    }
    // This is either the first start of the set, with offset 0, or the next entry after a finished
    // one.
    start = true;
  }
  if (start) {
    // The parameters are kept so that a later frame can measure from their startTime.
    m_SetAnimation = AnimationParameters(name, offset);
    controller.StartWithParameters(m_SetAnimation);
    m_bSetAnimationStarted = true;
  }
  const float progress = controller.GetAnimationProgress(name);
  // std::map's operator[] inserts (0, 0) for a name without parameters, so such an animation
  // drives the unit at speed 0.
  const std::pair<float, float>& speeds = m_SetAnimationSpeeds[name];
  // Linear blend over progress: speeds (1, 3) at progress 0.25 give 0.25 * 3 + 0.75 * 1 = 1.5.
  const float speed = progress * speeds.second + (1.0f - progress) * speeds.first;
  // Negative results and NaN both become 0.
  m_fSpeed = speed > 0.0f ? speed : 0.0f;
  if (m_bOutputDebugInfo) DrawAnimationSetText(name);
}

void CUnit::DrawAnimationSetText(const std::string& name) {
  CDebugInfo* debug = CDebugInfo::GetInstance();
  if (!debug) return;
  auto column = TextColumns().find(this);
  if (column == TextColumns().end()) {
    // A unit seen for the first time gets its column here; later frames reuse it.
    column = TextColumns().emplace(this, g_nNextTextColumn + 300).first;
    g_nNextTextColumn += 330;
  }
  const uint32_t x = uint32_t(column->second);
  const D3DXCOLOR white(1.0f, 1.0f, 1.0f, 1.0f);
  debug->DrawText(x, 90, m_sName, white, false);
  debug->DrawText(x, 100, FormatString("Num animations in set: %zd", m_AnimationSet.size()), white, false);
  const int filled = TruncateCount(m_pAnimationController->GetAnimationProgress(name) * 100.0f);
  std::string bar = "[[[";
  // Positions 0 through filled get a mark, so filled 50 draws 51 marks, and even filled 0 draws
  // one.
  for (int i = 0; i < 100; ++i) bar += i <= filled ? '|' : ' ';
  bar += "]]]";
  debug->DrawText(x, 110, FormatString("%s, progress: %s", name.c_str(), bar.c_str()), white, false);
  // Each set entry gets its own row from y 130 in steps of 10, shown with its controller speed, or
  // 0 when the controller lacks it.
  for (size_t i = 0; i < m_AnimationSet.size(); ++i) {
    AnimationEntry* entry = m_pAnimationController->FindAnimation(m_AnimationSet[i]);
    debug->DrawText(x, uint32_t(130 + 10 * i),
                    FormatString("%s (%f)", m_AnimationSet[i].c_str(), entry ? entry->speed : 0.0f), white, false);
  }
}

// ---- script methods ----

int CUnit::AddSkeletalAnimation(lua_State* L) {
  // Script arguments are name, root, mesh, first frame and last frame. They are popped from the
  // last, and the stack should end five values lower.
  const int expected = lua_gettop(L) - 5;
  float first, last;
  std::string mesh, root, name;
  // A bad argument logs and returns at once, leaving the arguments not yet popped on the stack.
  if (!PopRange(L, first, last) || !PopString(L, mesh) || !PopString(L, root) || !PopString(L, name)) {
    LogBadArgument("Units Error: bad parameters at function Unit::AddSkeletalAnimation\n");
    return 0;
  }
  // Without a scene, the arguments are consumed and nothing is added.
  if (m_pScene)
    m_pAnimationController->AddSkeletalAnimation(name, TruncateCount(first), TruncateCount(last), m_pScene, root, mesh);
  StackLines(L, "ERROR: Function Unit:InitAnimation stack size error. \n", expected);
  return 0;
}

int CUnit::AddMeshAnimation(lua_State* L) {
  // Script arguments are name, first frame and last frame; nothing is added without a geometry
  // object.
  const int expected = lua_gettop(L) - 3;
  float first, last;
  std::string name;
  if (!PopRange(L, first, last) || !PopString(L, name)) {
    LogBadArgument("Units Error: bad parameters at function Unit::AddMeshAnimation\n");
    return 0;
  }
  if (m_pGeomObject)
    m_pAnimationController->AddMeshAnimation(name, m_pGeomObject, TruncateCount(first), TruncateCount(last));
  StackLines(L, "ERROR: Function Unit:AddMeshAnimation stack size error. \n", expected);
  return 0;
}

int CUnit::AddMatrixAnimation(lua_State* L) {
  // Takes the same arguments as AddMeshAnimation and applies them to the root dummy's matrix when
  // one is set.
  const int expected = lua_gettop(L) - 3;
  float first, last;
  std::string name;
  if (!PopRange(L, first, last) || !PopString(L, name)) {
    LogBadArgument("Units Error: bad parameters at function Unit::AddMatrixAnimation\n");
    return 0;
  }
  if (m_pRootDummy)
    m_pAnimationController->AddAnimation(name, m_pRootDummy, TruncateCount(first), TruncateCount(last));
  StackLines(L, "ERROR: Function Unit:AddMatrixAnimation stack size error. \n", expected);
  return 0;
}

int CUnit::StartUnblockedAnimation(lua_State* L) {
  // Script arguments are name, cycles, child switch and reset switch, popped from the last.
  const int expected = lua_gettop(L) - 4;
  bool resetAtEnd, startChild;
  float cycles;
  std::string name;
  const char* failure = nullptr;
  if (!PopBoolean(L, resetAtEnd))
    failure = "Units Error: bad parameters (4: bResetOnEnd) at function Unit::StartUnblockedAnimation\n";
  else if (!PopBoolean(L, startChild))
    failure = "Units Error: bad parameters (3: bStartChildAnimation) at function Unit::StartUnblockedAnimation\n";
  else if (!PopNumber(L, cycles))
    failure = "Units Error: bad parameters (2: fNumberOfCycles) at function Unit::StartUnblockedAnimation\n";
  else if (!PopString(L, name))
    failure = "Units Error: bad parameters (1: sAnimationName) at function Unit::StartUnblockedAnimation\n";
  if (failure) {
    LogBadArgument(failure);
    return 0;
  }
  // The cycle count passes through TruncateCount before both the start and the record use it.
  const int count = TruncateCount(cycles);
  // m_LastAnimation is replaced only when the controller starts the animation; a failure keeps the
  // previous record.
  if (m_pAnimationController->Start(name, count, 0.0f, startChild, resetAtEnd))
    m_LastAnimation = AnimationParameters(name, count, 0.0f, startChild, resetAtEnd);
  else
    LogMessage("\tFailed to start animation \"%s\" for unit \"%s\"\n", name.c_str(), m_sName.c_str());
  StackLines(L, "ERROR: Function Unit:StartUnblockedAnimation stack size error. \n", expected);
  return 0;
}

// Takes name, cycles, blend time, child and reset switches, checked from the last; a bad one logs
// "bad parameter N" with the method's name and leaves the rest on the stack.
bool CUnit::PopBlendedAnimation(lua_State* L, const char* method, AnimationParameters& animation) const {
  bool resetAtEnd = false, startChild = false;
  float blendTime = 0.0f, cycles = 0.0f;
  std::string name;
  // Holds the 1-based script position of the failing argument: a non-boolean reset switch gives 5,
  // and a non-string name gives 1.
  int bad = 0;
  if (!PopBoolean(L, resetAtEnd))
    bad = 5;
  else if (!PopBoolean(L, startChild))
    bad = 4;
  else if (!PopNumber(L, blendTime))
    bad = 3;
  else if (!PopNumber(L, cycles))
    bad = 2;
  else if (!PopString(L, name))
    bad = 1;
  if (bad) {
    LogBadArgument(
        ("Units Error: bad parameter " + std::to_string(bad) + " at function Unit::" + method + "\n").c_str());
    return false;
  }
  // cycles is truncated the same way as in StartUnblockedAnimation, and the output changes only on
  // success.
  animation = AnimationParameters(name, TruncateCount(cycles), blendTime, startChild, resetAtEnd);
  return true;
}

int CUnit::StartUnblockedAnimationBlending(lua_State* L) {
  // Takes the five arguments read by PopBlendedAnimation; the stack is checked before the
  // animation starts.
  const int expected = lua_gettop(L) - 5;
  AnimationParameters animation;
  if (!PopBlendedAnimation(L, "StartUnblockedAnimationBlending", animation)) return 0;
  LuaStackCheck(L, "CUnit::StartUnblockedAnimationBlending", expected);
  // As in StartUnblockedAnimation, m_LastAnimation changes only on a successful start.
  if (m_pAnimationController->StartBlended(animation.name, animation.loops, animation.blendTime, 0.0f,
                                           animation.recursive, animation.resetAtEnd))
    m_LastAnimation = animation;
  else
    LogMessage("\tFailed to start animation \"%s\" for unit \"%s\"\n", animation.name.c_str(), m_sName.c_str());
  return 0;
}

int CUnit::GetAnimationLength(lua_State* L) {
  std::string name;
  if (!PopString(L, name)) {
    LogMessage("Units Error: bad parameters at function AnimationController::GetAnimationLength\n");
    // A bad name still returns one number, 0, so the script always gets a result.
    lua_pushnumber(L, 0.0);
    return 1;
  }
  lua_pushnumber(L, m_pAnimationController->GetAnimationLength(name));
  return 1;
}

int CUnit::StopAnimation(lua_State* L) {
  // Takes two script arguments, a name and then a boolean, popped from the last.
  const int expected = lua_gettop(L) - 2;
  bool stopChildren;
  std::string name;
  if (!PopBoolean(L, stopChildren) || !PopString(L, name)) {
    LogBadArgument("Units Error: bad parameters at function Unit::StopAnimation\n");
    return 0;
  }
  m_pAnimationController->Stop(name);
  StackLines(L, "ERROR: Function Unit:StopAnimation stack size error. \n", expected);
  return 0;
}

int CUnit::IsAnimationStarted(lua_State* L) {
  std::string name;
  // Without a string argument, the answer is whether any animation is started.
  const bool started =
      PopString(L, name) ? m_pAnimationController->IsAnimationStarted(name) : m_pAnimationController->IsAnyAnimationStarted();
  lua_pushboolean(L, started);
  return 1;
}

int CUnit::SetAnimationSpeed(lua_State* L) {
  float speed;
  std::string name;
  // Arguments are the name and then the speed, so the speed is popped first.
  if (!PopNumber(L, speed)) {
    LogBadArgument("Units Error: bad parameter(2) at function Unit::SetAnimationSpeeed. expected number\n");
    return 0;
  }
  if (!PopString(L, name)) {
    LogBadArgument("Units Error: bad parameter(1) at function Unit::SetAnimationSpeeed. expected string\n");
    return 0;
  }
  m_pAnimationController->SetAnimationSpeed(name, speed);
  return 0;
}

int CUnit::GetAnimationSpeed(lua_State* L) {
  // One name popped and one number pushed leave the stack height unchanged: with 3 values on
  // entry, the check expects 3.
  const int expected = lua_gettop(L) - 1 + 1;
  std::string name;
  if (!PopString(L, name)) {
    LogBadArgument("Error at function CUnit::GetAnimationSpeed bad parameter 1, expected string.\n");
    return 0;
  }
  lua_pushnumber(L, GetAnimationSpeed(name));
  LuaStackCheck(L, "CUnit::GetAnimationSpeed", expected);
  return 1;
}

int CUnit::AddSpeedDependentAnimation(lua_State* L) {
  // Arguments are the name and then the reference speed. A rejected speed or name is only logged
  // by the call below; the script gets nothing back.
  const int expected = lua_gettop(L) - 2;
  float reference;
  std::string name;
  if (!PopNumber(L, reference)) {
    LogBadArgument("Error at function CUnit::AddSpeedDependentAnimation bad parameter 1, expected number.\n");
    return 0;
  }
  if (!PopString(L, name)) {
    LogBadArgument("Error at function CUnit::AddSpeedDependentAnimation bad parameter 2, expected string.\n");
    return 0;
  }
  AddSpeedDependentAnimation(name, reference);
  LuaStackCheck(L, "CUnit::AddSpeedDependentAnimation", expected);
  return 0;
}

int CUnit::SetUseAnimationSet(lua_State* L) {
  const int expected = lua_gettop(L) - 1;
  bool on;
  if (!PopBoolean(L, on)) {
    LogBadArgument("Error at function CUnit::SetUseAnimationSet bad parameter 1, expected boolean.\n");
    return 0;
  }
  SetUseAnimationSet(on);
  LuaStackCheck(L, "CUnit::SetUseAnimationSet", expected);
  return 0;
}

int CUnit::AddAnimationToSet(lua_State* L) {
  const int expected = lua_gettop(L) - 1;
  std::string name;
  if (!PopString(L, name)) {
    LogBadArgument("Error at function CUnit::AddAnimationToSet bad parameter 1, expected string.\n");
    return 0;
  }
  AddAnimationToSet(name);
  LuaStackCheck(L, "CUnit::AddAnimationToSet", expected);
  return 0;
}

// Leaves the start and end speeds and the started flag alone. With the set empty,
// UpdateAnimationSet returns early, so m_fSpeed keeps its last value.
int CUnit::ClearAnimationSet(lua_State*) {
  m_AnimationSet.clear();
  m_CurrentSetAnimation = 0;
  return 0;
}

int CUnit::AddSetAnimationParameters(lua_State* L) {
  // Arguments are the name, the start speed and the end speed: the pair that UpdateAnimationSet
  // blends over progress.
  const int expected = lua_gettop(L) - 3;
  float end, start;
  std::string name;
  const char* failure = nullptr;
  if (!PopNumber(L, end))
    failure = "Error at function CUnit::AddSetAnimationParameters bad parameter 3, expected number.\n";
  else if (!PopNumber(L, start))
    failure = "Error at function CUnit::AddSetAnimationParameters bad parameter 2, expected number.\n";
  else if (!PopString(L, name))
    failure = "Error at function CUnit::AddSetAnimationParameters bad parameter 1, expected string.\n";
  if (failure) {
    LogBadArgument(failure);
    return 0;
  }
  AddSetAnimationParameters(name, start, end);
  LuaStackCheck(L, "CUnit::AddSetAnimationParameters", expected);
  return 0;
}

int CUnit::SetAnimationSetLoop(lua_State* L) {
  const int expected = lua_gettop(L) - 1;
  bool on;
  if (!PopBoolean(L, on)) {
    LogBadArgument("Error at function CUnit::SetAnimationSetLoop bad parameter 1, expected boolean.\n");
    return 0;
  }
  SetAnimationSetLoop(on);
  LuaStackCheck(L, "CUnit::SetAnimationSetLoop", expected);
  return 0;
}

int CUnit::GetNumAnimationsInSet(lua_State* L) {
  // Pops nothing and pushes one count, so the stack should grow by one.
  const int expected = lua_gettop(L) + 1;
  lua_pushnumber(L, double(GetNumAnimationsInSet()));
  LuaStackCheck(L, "CUnit::GetNumAnimationsInSet", expected);
  return 1;
}

int CUnit::GetNumAnimationsInSetName(lua_State* L) {
  const int expected = lua_gettop(L) - 1 + 1;
  std::string name;
  if (!PopString(L, name)) {
    LogBadArgument("Error at function CUnit::GetNumAnimationsInSetName bad parameter 1, expected string.\n");
    return 0;
  }
  lua_pushnumber(L, double(GetNumAnimationsInSetName(name)));
  LuaStackCheck(L, "CUnit::GetNumAnimationsInSetName", expected);
  return 1;
}

int CUnit::LuaGetCurrentSetAnimation(lua_State* L) {
  const int expected = lua_gettop(L) + 1;
  // Pushes an empty string when there is no current entry.
  lua_pushstring(L, GetCurrentSetAnimation().c_str());
  LuaStackCheck(L, "CUnit::GetCurrentSetAnimation", expected);
  return 1;
}
