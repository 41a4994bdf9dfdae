// The manager's custom paths (routes the scripts lay out point by point, stored by name) and the
// script methods that fill them and the walk net's node collections.
#include "engine/core/Log.h"
#include "engine/scene/GeomObject.h"
#include "engine/scene/Scene.h"
#include "engine/scripting/Path.h"
#include "engine/scripting/UnitLua.h"
#include "engine/scripting/UnitManager.h"
#include "engine/scripting/WalkSurface.h"

#include <cmath>

namespace {
// Upper bound for the fillet loop's point count read from the script, so a huge or infinite
// request cannot make the loop below run without end.
const int kMaxFilletCount = 100000;

// Full 3D Euclidean distance, z included, so the fillet sides' length counts any height difference
// between the two centres.
float Distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  const D3DXVECTOR3 d = b - a;
  return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// The start angle of an arc: asin(x / |(x, y)|), mirrored to the other half when `mirror` holds;
// 0 when the direction has no planar part.
float ArcStartAngle(float x, float y, bool mirror) {
  // Example: direction (1, 0) gives asin(1) = pi/2, and (0, 1) with mirror gives pi - 0 = pi; both
  // zero gives asin(0/0), which is NaN.
  const float angle = std::asin(x / std::sqrt(x * x + y * y));
  if (std::isnan(angle)) return 0.0f;
  return mirror ? float(M_PI) - angle : angle;
}
}  // namespace

// Uses find rather than operator[], so a lookup of an unknown name never adds an empty entry to
// m_CustomPaths.
CPath* UnitManager::GetCustomPath(const std::string& name) {
  auto found = m_CustomPaths.find(name);
  return found == m_CustomPaths.end() ? nullptr : found->second;
}

// The manager owns every stored path, so each is deleted before the map is emptied.
void UnitManager::ClearCustomPaths() {
  for (auto& path : m_CustomPaths) delete path.second;
  m_CustomPaths.clear();
}

// An unknown name is ignored without a log message, unlike GetCustomPathLength.
void UnitManager::SetPathLoop(const std::string& name, bool loop) {
  if (CPath* path = GetCustomPath(name)) path->SetLoop(loop);
}

float UnitManager::GetCustomPathLength(const std::string& name) {
  if (CPath* path = GetCustomPath(name)) return path->GetLength();
  LogMessage("Error at function UnitManager::GetCustomPathLength no path with name %s\n", name.c_str());
  return 0.0f;
}

bool UnitManager::BuildCustomPath(const std::string& name, const std::string& type) {
  return BuildOrRebuild(name, type, false);
}

bool UnitManager::RebuildCustomPath(const std::string& name, const std::string& type) {
  return BuildOrRebuild(name, type, true);
}

// The checks run in order. An empty name or a taken name on a plain build discards the waiting
// points. A bad type returns with the points still waiting, so they join the next build.
bool UnitManager::BuildOrRebuild(const std::string& name, const std::string& type, bool rebuild) {
  const char* function = rebuild ? "RebuildCustomPath" : "BuildCustomPath";
  if (name.empty()) {
    LogMessage("Error at function UnitManager::%s failed to build new path, path name is empty string.\n", function);
    m_CustomPathPoints.clear();
    return false;
  }
  // Rebuild skips this check; a rebuild of an unknown name builds a new path, because
  // CustomPathTarget then finds nothing to reuse.
  if (!rebuild && GetCustomPath(name)) {
    LogMessage("Error at function UnitManager::BuildCustomPath failed to build new path, path with name %s already "
               "exist.\n",
               name.c_str());
    m_CustomPathPoints.clear();
    return false;
  }
  if (m_CustomPathPoints.empty()) {
    LogMessage("Error at function UnitManager::%s failed to build new path, no added path points.\n", function);
    return false;
  }
  // Types are matched exactly and case-sensitively; each builder consumes the waiting points
  // itself.
  if (type == "Points") return BuildCustomPathPoints(name, rebuild);
  if (type == "Polyline") return BuildCustomPathPolyline(name, rebuild);
  if (type == "PointsSurface") return BuildCustomPathPointsSurface(name, rebuild);
  if (type == "FilletRect") return BuildCustomPathFilletRect(name, rebuild);
  LogMessage("Error at function UnitManager::%s failed to build new path, bad path type.\n", function);
  return false;
}

// A rebuild reuses the stored object, so its pointer in m_CustomPaths stays valid. The walk
// surface is set on every call, so a rebuilt path also takes the current surface.
CPath* UnitManager::CustomPathTarget(const std::string& name, bool rebuild) {
  CPath* path = rebuild ? GetCustomPath(name) : nullptr;
  if (!path) path = new CPath();
  path->SetWalkSurface(m_pWalkSurface);
  return path;
}

// For a rebuild, found->second == path, so the stored entry survives this first step. A plain
// build through the public builders drops an older path under the name before storing the new one.
bool UnitManager::KeepCustomPath(const std::string& name, CPath* path, bool built) {
  auto found = m_CustomPaths.find(name);
  // A path stored under the name and not the one built goes (a plain build over a taken name).
  if (found != m_CustomPaths.end() && found->second != path) {
    delete found->second;
    m_CustomPaths.erase(found);
    found = m_CustomPaths.end();
  }
  if (built) {
    m_CustomPaths[name] = path;
    return true;
  }
  // Only a failed rebuild still finds the entry here; erasing it before the delete leaves no map
  // entry pointing at freed memory.
  if (found != m_CustomPaths.end()) m_CustomPaths.erase(found);
  delete path;
  return false;
}

// The waiting points are consumed whether the build succeeds or fails.
bool UnitManager::BuildCustomPathPoints(const std::string& name, bool rebuild) {
  CPath* path = CustomPathTarget(name, rebuild);
  const bool built = path->BuildCustomPath(m_CustomPathPoints);
  m_CustomPathPoints.clear();
  if (!built) LogMessage("Error at function UnitManager::BuildCustomPathPoints failed to build new path.\n");
  return KeepCustomPath(name, path, built);
}

bool UnitManager::BuildCustomPathPolyline(const std::string& name, bool rebuild) {
  CPath* path = CustomPathTarget(name, rebuild);
  const bool built = path->BuildCustomPathPolyline(m_CustomPathPoints);
  m_CustomPathPoints.clear();
  if (!built) LogMessage("Error at function UnitManager::BuildCustomPathPolyline failed to build new path.\n");
  return KeepCustomPath(name, path, built);
}

// Routes each pair of consecutive waiting points over the walk net and joins the node positions
// into one route. A point with no node under it is skipped with a warning, and its segment is
// dropped. The walk surface is only dereferenced after a goal was found, which implies it is set.
bool UnitManager::BuildCustomPathPointsSurface(const std::string& name, bool rebuild) {
  // Returns without clearing, so a single waiting point stays for the next build.
  if (m_CustomPathPoints.size() < 2) {
    LogMessage("Error at function UnitManager::BuildCustomPathPointsSurface not enough points.\n");
    return false;
  }
  std::vector<D3DXVECTOR3> route;
  std::vector<NetNode*> nodes;
  for (size_t i = 1; i < m_CustomPathPoints.size(); ++i) {
    const D3DXVECTOR3& previous = m_CustomPathPoints[i - 1];
    const D3DXVECTOR3& point = m_CustomPathPoints[i];
    NetNode* goal = m_pWalkSurface ? m_pWalkSurface->GetNodeAt(point.x, point.y) : nullptr;
    if (!goal) {
      LogMessage("Warning at function UnitManager::BuildCustomPathPointsSurface destination node not found\n");
      continue;
    }
    NetNode* start = m_pWalkSurface->m_Net.GetStartNode(previous, goal);
    nodes.clear();
    bool found = start != nullptr;
    // Start and goal are the same node, so no search runs and the segment is that one node.
    if (start == goal)
      nodes.push_back(goal);
    else if (found)
      found = m_pWalkSurface->m_Net.FindPath(start, goal, nodes, true);
    if (!found) {
      LogMessage("Error at function UnitManager::BuildCustomPathPointsSurface failed to build one of paths.\n");
      m_CustomPathPoints.clear();
      return false;
    }
    for (NetNode* node : nodes) route.push_back(node->GetPosition());
  }
  // Closes the route when the script's first and last points coincide, e.g. points A, B, A. The
  // front node is appended only if the route does not already end on it.
  if (m_CustomPathPoints.back() == m_CustomPathPoints.front() && !route.empty() && route.back() != route.front())
    route.push_back(route.front());
  m_CustomPathPoints.clear();
  // The target is taken only after every segment was found, so a failed search leaves a stored
  // path untouched.
  CPath* path = CustomPathTarget(name, rebuild);
  const bool built = path->BuildCustomPath(route);
  if (!built) LogMessage("Error at function UnitManager::BuildCustomPathPointsSurface failed to build new path.\n");
  return KeepCustomPath(name, path, built);
}

// The waiting points hold centre A, centre B, then radius in x and requested point count in y. The
// third point's z and any further points are ignored and then cleared.
bool UnitManager::BuildCustomPathFilletRect(const std::string& name, bool rebuild) {
  if (m_CustomPathPoints.size() < 3) {
    LogMessage("Error at function UnitManager::BuildCustomPathFilletRect, failed to build path, number of points for "
               "fillet rect path must be 3.\n");
    return false;
  }
  const D3DXVECTOR3 a = m_CustomPathPoints[0], b = m_CustomPathPoints[1];
  const float radius = m_CustomPathPoints[2].x;
  // At least 5; a count beyond any sensible loop (or not a number) is held at a bound.
  const float wanted = m_CustomPathPoints[2].y;
  // Examples: 12.7 gives 12, 3 gives 5, and NaN gives 5 since both comparisons fail. With count
  // 12, half is 6.
  const int count = wanted >= 5.0f ? (wanted < float(kMaxFilletCount) ? int(wanted) : kMaxFilletCount) : 5;
  const int half = count / 2;
  m_CustomPathPoints.clear();
  // The loop is written back into the waiting points, so BuildCustomPathPoints at the end consumes
  // it like points added by the script.
  std::vector<D3DXVECTOR3>& out = m_CustomPathPoints;

  const D3DXVECTOR3 span = b - a;
  const float length = Distance(a, b);
  // Coinciding centres have no direction: the loop becomes a circle.
  const D3DXVECTOR3 d = length > 0.0f ? span / length : D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  const D3DXVECTOR3 middle = (a + b) * 0.5f;
  const D3DXVECTOR3 normal(-d.y, d.x, 0.0f);  // left of the way from A to B
  // With length 10 and half 6, halfStep is 0.8333; 6 steps from the middle reach B's end of the
  // left side, 5 units along d.
  const float halfStep = 0.5f * length / float(half);
  // With count 12, step is pi/14. B's arc gets 13 points and A's arc 14, the last at angleA - pi.
  const float step = float(M_PI) / float(count + 2);

  // Left side from its middle toward B.
  for (int i = 0; i <= half; ++i) out.push_back(middle + normal * radius + d * halfStep * float(i));
  // Clockwise around B.
  const float angleB = ArcStartAngle(d.x, d.y, d.y > 0.0f);
  // Example: A to B along +x gives angleB = pi/2, so B's arc starts at b + (0, radius), the end of
  // the left side, and the angle decreases from there.
  for (int k = 1; k <= count + 1; ++k) {
    const float angle = angleB - float(k) * step;
    out.push_back(D3DXVECTOR3(b.x + radius * std::cos(angle), b.y + radius * std::sin(angle), b.z));
  }
  // Right side from B's end back to A's.
  for (int i = 0; i <= count; ++i)
    out.push_back(middle - normal * radius + d * (0.5f * length) - d * (length / float(count)) * float(i));
  // Clockwise around A.
  const float angleA = ArcStartAngle(-d.x, d.y, d.y < 0.0f);
  // With d = (1, 0), angleA is asin(-1) = -pi/2, the right side's end at a - (0, radius); sweeping
  // down by pi reaches the left side again.
  for (int k = 1; k <= count + 2; ++k) {
    const float angle = angleA - float(k) * step;
    out.push_back(D3DXVECTOR3(a.x + radius * std::cos(angle), a.y + radius * std::sin(angle), a.z));
  }
  // Left side from A back to the start.
  for (int i = 1; i <= half - 1; ++i) out.push_back(a + normal * radius + d * halfStep * float(i));
  out.push_back(out.front());
  return BuildCustomPathPoints(name, rebuild);
}

// ---- script methods ----

int UnitManager::LuaAddCustomPathPoint(lua_State* L) {
  // Three numbers are taken from the top down, so z comes first and the script's parameter 3 fills
  // z. On success the stack is expected to drop by three.
  const int expected = lua_gettop(L) - 3;
  D3DXVECTOR3 point(0.0f, 0.0f, 0.0f);
  if (!unitlua::PopNumber(L, point.z)) {
    LogMessage("Error at function UnitManager::AddCustomPathPoint bad parameter 3 expected number.\n");
    return 0;
  }
  if (!unitlua::PopNumber(L, point.y)) {
    LogMessage("Error at function UnitManager::AddCustomPathPoint bad parameter 2 expected number.\n");
    return 0;
  }
  if (!unitlua::PopNumber(L, point.x)) {
    LogMessage("Error at function UnitManager::AddCustomPathPoint bad parameter 1 expected number.\n");
    return 0;
  }
  AddCustomPathPoint(point);
  LuaStackCheck(L, "UnitManager::AddCustomPathPoint", expected);
  return 0;
}

// E.g. points laid as A, B, C are built starting from C.
int UnitManager::LuaReversePathPoints(lua_State*) {
  ReversePathPoints();
  return 0;
}

// The type is taken first because it is the last argument. The build's result is discarded: the
// script gets no value back, and failures only reach the log.
int UnitManager::LuaBuildOrRebuild(lua_State* L, bool rebuild) {
  const char* function = rebuild ? "RebuildCustomPath" : "BuildCustomPath";
  const int expected = lua_gettop(L) - 2;
  std::string type, name;
  if (!LuaPopString(L, lua_gettop(L), type)) {
    LogMessage("Error at function UnitManager::%s bad parameter 2, string expected. \n", function);
    return 0;
  }
  if (!LuaPopString(L, lua_gettop(L), name)) {
    LogMessage("Error at function UnitManager::%s bad parameter 1, string expected. \n", function);
    return 0;
  }
  LuaStackCheck(L, rebuild ? "UnitManager::RebuildCustomPath" : "UnitManager::BuildCustomPath", expected);
  BuildOrRebuild(name, type, rebuild);
  return 0;
}

int UnitManager::LuaBuildCustomPath(lua_State* L) { return LuaBuildOrRebuild(L, false); }

int UnitManager::LuaRebuildCustomPath(lua_State* L) { return LuaBuildOrRebuild(L, true); }

int UnitManager::LuaSetPathLoop(lua_State* L) {
  // The boolean is checked at the top before anything is popped, and the expected height is
  // computed only after the check passes.
  if (lua_gettop(L) == 0 || lua_type(L, -1) != LUA_TBOOLEAN) {
    LogMessage("Error at function UnitManager::SetPathLoop bad parameter 2, boolean expected. \n");
    return 0;
  }
  const int expected = lua_gettop(L) - 2;
  const bool loop = lua_toboolean(L, -1) != 0;
  lua_pop(L, 1);
  std::string name;
  if (!LuaPopString(L, lua_gettop(L), name)) {
    LogMessage("Error at function UnitManager::SetPathLoop bad parameter 1, string expected. \n");
    return 0;
  }
  SetPathLoop(name, loop);
  LuaStackCheck(L, "UnitManager::SetPathLoop", expected);
  return 0;
}

int UnitManager::LuaGetCustomPathLength(lua_State* L) {
  // One argument is taken and one number pushed, so the stack height is expected unchanged; an
  // unknown name pushes 0.
  const int expected = lua_gettop(L) - 1 + 1;
  std::string name;
  if (!LuaPopString(L, lua_gettop(L), name)) {
    LogMessage("Error at function UnitManager::GetCustomPathLength bad parameter 1, string expected. \n");
    return 0;
  }
  lua_pushnumber(L, GetCustomPathLength(name));
  LuaStackCheck(L, "UnitManager::GetCustomPathLength", expected);
  return 1;
}

// Arguments are name, x, y, z, radius, taken from the top in reverse. A bad argument returns
// without a log message. Without a walk surface, the arguments are consumed and nothing is added.
int UnitManager::AddNodesToCollectionByPosition(lua_State* L) {
  const int expected = lua_gettop(L) - 5;
  float radius = 0.0f;
  D3DXVECTOR3 point(0.0f, 0.0f, 0.0f);
  std::string name;
  if (!unitlua::PopNumber(L, radius) || !unitlua::PopNumber(L, point.z) || !unitlua::PopNumber(L, point.y) || !unitlua::PopNumber(L, point.x) ||
      !LuaPopString(L, lua_gettop(L), name))
    return 0;
  if (m_pWalkSurface) m_pWalkSurface->m_Net.AddNodesToCollection(name, point, radius);
  LuaStackCheck(L, "UnitManager::AddNodesToCollectionByPosition", expected);
  return 0;
}

// The object name is the last argument and is taken first, then the collection name. A missing
// scene logs the same message as a missing object.
int UnitManager::AddNodesToCollectionByBoundingBox(lua_State* L) {
  const int expected = lua_gettop(L) - 2;
  std::string object, name;
  if (!LuaPopString(L, lua_gettop(L), object) || !LuaPopString(L, lua_gettop(L), name)) return 0;
  GeomObject* area = m_pScene ? m_pScene->GetGeomObject(object) : nullptr;
  if (!area)
    LogMessage("Error at UnitManager::AddNodesToCollectionByBoundingBox, no geom object with name %s.\n",
               object.c_str());
  else if (m_pWalkSurface)
    m_pWalkSurface->m_Net.AddNodesToCollection(name, area);
  LuaStackCheck(L, "UnitManager::AddNodesToCollectionByBoundingBox", expected);
  return 0;
}
