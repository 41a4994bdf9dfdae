// The node grid under the walk surface and the searches over it.
//
//   NetLink         one link of a node: its cost and its target
//   NetNode         a grid node: position, search mark, links
//   NodeCollection  a named set of nodes the scripts fill
//   RegularNet      the grid of node slots (rows along y, columns along x), its links, the
//                   breadth-first path search, nearest and random node queries and the collections
//
// Everything runs on the main thread; a search keeps its state in the net (node waves, two fronts).
#pragma once

#include <d3dx9math.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class GeomObject;
struct NetNode;
class RegularNet;

struct NetLink {
  float cost;
  NetNode* target;
};

struct NetNode {
  enum : int32_t { kUnvisited = 2147483647, kStart = -1 };

  NetNode(float x_, float y_, float z_);

  int32_t GetWave() const { return wave; }
  void SetWave(int32_t value) { wave = value; }
  float GetMark() const { return mark; }
  void SetMark(float value) { mark = value; }
  size_t GetLinkCount() const { return links.size(); }
  // A link with cost 0 and no target when the index is out of range.
  NetLink GetLink(size_t index) const;
  // Ignored when the index is out of range.
  void SetLinkCost(size_t index, float cost);
  // Appends a link to a non-null target with the distance as its cost.
  void AddLink(NetNode* target);
  D3DXVECTOR3 GetPosition() const { return D3DXVECTOR3(x, y, z); }

  float x, y, z;
  int32_t wave;
  std::vector<NetLink> links;
  float mark;
};

class NodeCollection {
public:
  NodeCollection(RegularNet* owner, const std::string& name) : m_pOwner(owner), m_sName(name) {}

  void AddNode(NetNode* node);
  // Every node of the owner within the radius (three-dimensional), in the owner's node-list order.
  void AddNodes(const D3DXVECTOR3& point, float radius);
  // Not built: logs and adds nothing.
  void AddNodes(GeomObject* area);
  NetNode* GetRandomNode();
  std::string GetName() const { return m_sName; }
  const std::vector<NetNode*>& GetNodes() const { return m_Nodes; }

private:
  RegularNet* m_pOwner;
  std::string m_sName;
  std::vector<NetNode*> m_Nodes;
};

class RegularNet {
public:
  RegularNet();
  ~RegularNet();
  RegularNet(const RegularNet&) = delete;
  RegularNet& operator=(const RegularNet&) = delete;

  // Truncates toward zero; false for a non-finite value. Finite values are clamped to +-2^24 first
  // so that huge coordinates never overflow the conversion.
  static bool ToIndex(double value, int* index);

  // ---- the grid ----
  void Init(float originX, float originY, float width, float height, int nodeColumns, int nodeRows);
  // Replaces the node of an occupied slot; out-of-range slots are ignored.
  void SetNode(int row, int column, float z);
  void DeleteNode(int row, int column);
  NetNode* GetNode(int row, int column) const;
  void BuildLinks();
  // Fills the node list on first use, then one rand() when there are nodes.
  NetNode* GetRandomNode();
  bool IsWalkable(const D3DXVECTOR3& point) const;
  void Clear();

  float GetWidth() const { return m_fWidth; }
  float GetHeight() const { return m_fHeight; }
  float GetCellWidth() const { return m_fCellWidth; }
  float GetCellHeight() const { return m_fCellHeight; }
  float GetOriginX() const { return m_fOriginX; }
  float GetOriginY() const { return m_fOriginY; }
  int GetRows() const { return m_nRows; }
  int GetCols() const { return m_nCols; }
  float GetMinZ() const { return m_fMinZ; }
  float GetMaxZ() const { return m_fMaxZ; }
  float GetMaxX() const { return m_fOriginX + m_fWidth; }
  float GetMaxY() const { return m_fOriginY + m_fHeight; }
  size_t GetNodeCount() const { return m_Nodes.size(); }
  NetNode* GetNodeByIndex(size_t index) const { return m_Nodes[index]; }

  // ---- searches ----
  bool FindPath(NetNode* start, NetNode* goal, std::vector<NetNode*>& path, bool smooth);
  bool FindPathFromPoint(const D3DXVECTOR3& point, NetNode* goal, std::vector<NetNode*>& path, bool smooth);
  NetNode* GetStartNode(const D3DXVECTOR3& point, NetNode* goal);
  NetNode* GetNearestNode(const D3DXVECTOR3& point);
  NetNode* GetRandomNodeInRing(const D3DXVECTOR3& point, float minimum, float maximum);
  bool AllNodeReachable();
  void SmoothPath(std::vector<NetNode*>& path);

  // ---- named node sets ----
  NodeCollection* GetCollection(const std::string& name);
  NodeCollection* CreateCollection(const std::string& name);
  void AddNodeToCollection(const std::string& name, NetNode* node);
  void AddNodesToCollection(const std::string& name, const D3DXVECTOR3& point, float radius);
  void AddNodesToCollection(const std::string& name, GeomObject* area);
  NetNode* GetRandomCollectionNode(const std::string& name);
  void ClearCollections();

  std::vector<std::vector<NetNode*>*> m_Grid;
  bool m_bNodeListBuilt = false;
  std::vector<NetNode*> m_Nodes;
  float m_fWidth = 0.0f;
  float m_fHeight = 0.0f;
  float m_fCellHeight = 0.0f;
  float m_fCellWidth = 0.0f;
  float m_fOriginX = 0.0f;
  float m_fOriginY = 0.0f;
  int32_t m_nRows = 0;
  int32_t m_nCols = 0;
  float m_fMinZ = 3.4028235e38f;
  float m_fMaxZ = -3.4028235e38f;
  std::unique_ptr<std::vector<NetNode*>> m_pFront;
  std::unique_ptr<std::vector<NetNode*>> m_pNextFront;
  bool m_bFound = false;
  std::vector<NodeCollection*> m_Collections;
  // The nodes the last search gave a wave number: the next search sets only those back, not the
  // whole grid (a search a step would otherwise cost the size of the net). Until every node has
  // been set back once since the grid last changed, a search sets back all of them.
  std::vector<NetNode*> m_WavedNodes;
  bool m_bWavesReset = false;

private:
  void FreeGrid();
  // The slot of a point's cell (truncation toward zero); false for non-finite coordinates.
  bool CellOf(const D3DXVECTOR3& point, int* row, int* column) const;
};
