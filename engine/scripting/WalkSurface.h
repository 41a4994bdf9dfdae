// The ground the units walk on: a regular node net laid over one scene object by straight-down ray
// casts (or read back from a cache file), answering heights, nearest nodes and path searches.
//
//   SurfaceSignature  three words identifying the surface object's geometry (stored in the cache)
//   WalkSurface       the object, the net and the per-frame queries
//
// The cache ("UnitSurface.bin" by default) is a 52-byte little-endian header followed by 20-byte
// node records; it may come from a scene folder, so the reader trusts none of its numbers.
#pragma once

#include "engine/scripting/RegularNet.h"

#include <d3dx9math.h>

#include <cstdint>
#include <string>
#include <vector>

class CDebugInfo;
class CSpline;
class GeomObject;

struct SurfaceSignature {
  // Start words of an object without meshes; the first mesh's positions are XORed into them.
  static constexpr uint32_t kStartX = 0x4C756D69u;
  static constexpr uint32_t kStartY = 0x76616C65u;
  static constexpr uint32_t kStartZ = 0x57616C6Bu;

  // Mesh 0's positions XORed word by word into the start words; (0, 0, 0) with two or more meshes.
  static SurfaceSignature Of(GeomObject* object);
  bool operator==(const SurfaceSignature& other) const {
    return words[0] == other.words[0] && words[1] == other.words[1] && words[2] == other.words[2];
  }

  uint32_t words[3] = {kStartX, kStartY, kStartZ};
};

class WalkSurface {
public:
  enum { kHeaderSize = 52, kRecordSize = 20, kMaxCells = 1024 };

  WalkSurface() = default;
  ~WalkSurface();
  WalkSurface(const WalkSurface&) = delete;
  WalkSurface& operator=(const WalkSurface&) = delete;

  // ---- filling (once per surface) ----
  bool Generate(GeomObject* object, int columns, int rows);
  bool Load(const std::string& fileName, GeomObject* object);
  bool Save(const std::string& fileName);
  void AddObstacle(GeomObject* object);
  // Removes the nodes under every obstacle.
  void CutHoles();
  // Back to the empty state of construction.
  void Clear();

  // ---- per-frame queries: constant time, no allocation ----
  bool GetSurfacePosition(D3DXVECTOR3* position, float x, float y);
  bool PlaceOnSurface(D3DXVECTOR3* position, float x, float y);
  NetNode* GetNodeAt(float x, float y);
  NetNode* GetNode(int row, int column);
  float GetMinHeight() const { return m_bInitialized ? m_Net.m_fMinZ : 0.0f; }
  float GetMaxHeight() const { return m_bInitialized ? m_Net.m_fMaxZ : 0.0f; }
  float GetOriginX() const { return m_Net.m_fOriginX; }
  float GetOriginY() const { return m_Net.m_fOriginY; }
  float GetMaxX() const { return m_Net.GetMaxX(); }
  float GetMaxY() const { return m_Net.GetMaxY(); }
  bool IsInitialized() const { return m_bInitialized; }

  // ---- forwards to the net, failing while uninitialised ----
  bool FindPath(NetNode* start, NetNode* goal, std::vector<NetNode*>& path, bool smooth);
  bool FindPathFromPoint(const D3DXVECTOR3& point, NetNode* goal, std::vector<NetNode*>& path, bool smooth);
  bool FindPathSpline(NetNode* start, NetNode* goal, CSpline& spline, bool smooth);
  NetNode* GetRandomNode();
  NetNode* GetRandomNodeInRing(const D3DXVECTOR3& point, float minimum, float maximum);

  // White links; waves and marks as red numbers at the nodes' screen points.
  void DebugDraw(CDebugInfo* debug, bool waves, bool marks);

  GeomObject* m_pObject = nullptr;
  bool m_bInitialized = false;
  std::vector<GeomObject*> m_Obstacles;
  RegularNet m_Net;

private:
  // The step both fillings end with: links, node list, marks.
  void Finish();
};
