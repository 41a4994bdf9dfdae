// The node grid: set-up, nodes, links, the node list and the walkable test.
#include "engine/scripting/RegularNet.h"

#include "engine/core/Log.h"

#include <crtrand.h>

#include <cmath>

// ---- NetNode ----

NetNode::NetNode(float x_, float y_, float z_) : x(x_), y(y_), z(z_), wave(0), mark(3.4028235e38f) {
  // Eight is the most links BuildLinks gives a node (four sides and four diagonals), so the
  // reserve covers any node it builds.
  links.reserve(8);
}

NetLink NetNode::GetLink(size_t index) const { return index < links.size() ? links[index] : NetLink{0.0f, nullptr}; }

void NetNode::SetLinkCost(size_t index, float cost) {
  if (index < links.size()) links[index].cost = cost;
}

void NetNode::AddLink(NetNode* target) {
  if (!target) return;
  // The cost starts as the straight 3-D distance, but BuildLinks later overwrites the cost of
  // every link on the grid, so the distance survives only on links added by hand afterwards.
  const D3DXVECTOR3 offset = target->GetPosition() - GetPosition();
  links.push_back(NetLink{D3DXVec3Length(&offset), target});
}

// ---- RegularNet ----

RegularNet::RegularNet()
    : m_pFront(new std::vector<NetNode*>()), m_pNextFront(new std::vector<NetNode*>()) {}

// Collections go first; they hold only pointers into the grid, and the nodes themselves are freed
// by FreeGrid.
RegularNet::~RegularNet() { Clear(); }

bool RegularNet::ToIndex(double value, int* index) {
  if (!std::isfinite(value)) return false;
  const double limit = 16777216.0;
  *index = static_cast<int>(value > limit ? limit : (value < -limit ? -limit : value));
  return true;
}

bool RegularNet::CellOf(const D3DXVECTOR3& point, int* row, int* column) const {
  // Rows come from y and columns from x; with origin 0 and cell width 2, x = 5.9 gives column 2.
  return ToIndex((point.y - m_fOriginY) / m_fCellHeight, row) && ToIndex((point.x - m_fOriginX) / m_fCellWidth, column);
}

void RegularNet::FreeGrid() {
  for (std::vector<NetNode*>* row : m_Grid) {
    for (NetNode* node : *row) delete node;
    delete row;
  }
  m_Grid.clear();
  // The node list and the wave list hold pointers into the nodes just freed, so both are emptied
  // and their flags cleared.
  m_Nodes.clear();
  m_bNodeListBuilt = false;
  m_WavedNodes.clear();
  m_bWavesReset = false;
}

void RegularNet::Clear() {
  ClearCollections();
  FreeGrid();
  m_pFront->clear();
  m_pNextFront->clear();
  // Only the fronts' storage is released; the vectors themselves stay owned by the unique_ptrs so
  // a later search can refill them.
  m_pFront->shrink_to_fit();
  m_pNextFront->shrink_to_fit();
}

void RegularNet::Init(float originX, float originY, float width, float height, int nodeColumns, int nodeRows) {
  FreeGrid();
  m_fMinZ = 3.4028235e38f;
  m_fMaxZ = -3.4028235e38f;
  m_fWidth = width;
  m_fOriginX = originX;
  m_fHeight = height;
  m_fOriginY = originY;
  // The counts passed in are nodes and the stored counts are cells between them: 5 node columns
  // spanning a width of 100 give m_nCols 4 and a cell width of 25.
  m_nCols = nodeColumns - 1;
  m_fCellWidth = width / static_cast<float>(m_nCols);
  m_nRows = nodeRows - 1;
  m_fCellHeight = height / static_cast<float>(m_nRows);
  // With fewer than two nodes along either axis the grid stays empty, so every later slot lookup
  // fails its range test.
  if (m_nCols <= 0 || m_nRows <= 0) return;
  m_Grid.resize(static_cast<size_t>(nodeRows));
  // Every slot starts empty; SetNode fills it.
  for (std::vector<NetNode*>*& row : m_Grid) row = new std::vector<NetNode*>(static_cast<size_t>(nodeColumns), nullptr);
}

void RegularNet::SetNode(int row, int column, float z) {
  if (row < 0 || column < 0 || static_cast<size_t>(row) >= m_Grid.size()) return;
  std::vector<NetNode*>& slots = *m_Grid[static_cast<size_t>(row)];
  if (static_cast<size_t>(column) >= slots.size()) return;
  NetNode*& slot = slots[static_cast<size_t>(column)];
  // A second node for a slot replaces the first (a cache may repeat a record).
  m_WavedNodes.clear();
  m_bWavesReset = false;
  delete slot;
  // The position follows from the slot: with origin (0, 0) and cells 25 by 10, row 2 and column 3
  // give x 75 and y 20.
  slot = new NetNode(static_cast<float>(column) * m_fCellWidth + m_fOriginX,
                     static_cast<float>(row) * m_fCellHeight + m_fOriginY, z);
  // The z bounds only widen; DeleteNode leaves them as they are.
  if (z > m_fMaxZ) m_fMaxZ = z;
  if (!(z >= m_fMinZ)) m_fMinZ = z;
}

void RegularNet::DeleteNode(int row, int column) {
  if (row < 0 || column < 0 || static_cast<size_t>(row) >= m_Grid.size()) return;
  std::vector<NetNode*>& slots = *m_Grid[static_cast<size_t>(row)];
  if (static_cast<size_t>(column) >= slots.size()) return;
  m_WavedNodes.clear();
  m_bWavesReset = false;
  delete slots[static_cast<size_t>(column)];
  slots[static_cast<size_t>(column)] = nullptr;
}

NetNode* RegularNet::GetNode(int row, int column) const {
  if (row < 0 || column < 0 || static_cast<size_t>(row) >= m_Grid.size()) return nullptr;
  const std::vector<NetNode*>& slots = *m_Grid[static_cast<size_t>(row)];
  return static_cast<size_t>(column) < slots.size() ? slots[static_cast<size_t>(column)] : nullptr;
}

void RegularNet::BuildLinks() {
  const int rows = static_cast<int>(m_Grid.size());
  for (int r = 0; r < rows; ++r) {
    // Sizes come from the row vectors, which hold one more slot each way than m_nRows and m_nCols
    // count.
    const int columns = static_cast<int>(m_Grid[static_cast<size_t>(r)]->size());
    for (int c = 0; c < columns; ++c) {
      NetNode* node = GetNode(r, c);
      if (!node) continue;
      NetNode* up = GetNode(r - 1, c);
      NetNode* right = GetNode(r, c + 1);
      NetNode* down = GetNode(r + 1, c);
      NetNode* left = GetNode(r, c - 1);
      // Null neighbours (outside the grid or empty slots) are dropped by AddLink, so border and
      // hole nodes get fewer links; the order up, right, down, left, then diagonals decides ties
      // when FindPath walks back.
      node->AddLink(up);
      node->AddLink(right);
      node->AddLink(down);
      node->AddLink(left);
      // A diagonal never cuts past a missing side neighbour.
      if (up && left) node->AddLink(GetNode(r - 1, c - 1));
      if (up && right) node->AddLink(GetNode(r - 1, c + 1));
      if (down && left) node->AddLink(GetNode(r + 1, c - 1));
      if (down && right) node->AddLink(GetNode(r + 1, c + 1));
    }
  }
  // Links into nodes with fewer neighbours (edges, holes) cost more.
  for (std::vector<NetNode*>* row : m_Grid) {
    for (NetNode* node : *row) {
      if (!node) continue;
      // The cost depends on the target, so it can differ each way: a target with 8 links costs 1,
      // while a corner of a full grid has 3 links (right, down, one diagonal) and costs 6.
      for (NetLink& link : node->links) link.cost = 9.0f - static_cast<float>(link.target->links.size());
    }
  }
}

NetNode* RegularNet::GetRandomNode() {
  // Built once and reused until FreeGrid clears the flag; GetNearestNode, NodeCollection::AddNodes
  // and AllNodeReachable read this list, so it must have been filled here first.
  if (!m_bNodeListBuilt) {
    for (std::vector<NetNode*>* row : m_Grid) {
      for (NetNode* node : *row) {
        if (node) m_Nodes.push_back(node);
      }
    }
    m_bNodeListBuilt = true;
  }
  if (m_Nodes.empty()) return nullptr;
  return m_Nodes[static_cast<size_t>(rand()) % m_Nodes.size()];
}

bool RegularNet::IsWalkable(const D3DXVECTOR3& point) const {
  int r = 0, c = 0;
  if (!CellOf(point, &r, &c)) return false;
  // A point counts as walkable only when all four corners of its cell exist; with cells 25 wide, x
  // exactly 25 already belongs to column 1 and tests that cell.
  return GetNode(r, c) && GetNode(r, c + 1) && GetNode(r + 1, c) && GetNode(r + 1, c + 1);
}

// ---- collections ----

void NodeCollection::AddNode(NetNode* node) { m_Nodes.push_back(node); }

void NodeCollection::AddNodes(const D3DXVECTOR3& point, float radius) {
  // Reads the owner's node list, which stays empty until RegularNet::GetRandomNode has built it.
  for (NetNode* node : m_pOwner->m_Nodes) {
    const D3DXVECTOR3 offset = node->GetPosition() - point;
    if (D3DXVec3Length(&offset) <= radius) m_Nodes.push_back(node);
  }
}

void NodeCollection::AddNodes(GeomObject*) {
  LogMessage("NodeCollection::AddNodes(GeomObject* _pAreaBoundingBox) not implemented. \n");
}

NetNode* NodeCollection::GetRandomNode() {
  if (m_Nodes.empty()) return nullptr;
  return m_Nodes[static_cast<size_t>(rand()) % m_Nodes.size()];
}

NodeCollection* RegularNet::GetCollection(const std::string& name) {
  for (NodeCollection* collection : m_Collections) {
    // A linear search where the first collection with the name wins.
    if (collection->GetName() == name) return collection;
  }
  return nullptr;
}

NodeCollection* RegularNet::CreateCollection(const std::string& name) {
  m_Collections.push_back(new NodeCollection(this, name));
  return m_Collections.back();
}

void RegularNet::AddNodeToCollection(const std::string& name, NetNode* node) {
  NodeCollection* collection = GetCollection(name);
  (collection ? collection : CreateCollection(name))->AddNode(node);
}

void RegularNet::AddNodesToCollection(const std::string& name, const D3DXVECTOR3& point, float radius) {
  NodeCollection* collection = GetCollection(name);
  (collection ? collection : CreateCollection(name))->AddNodes(point, radius);
}

void RegularNet::AddNodesToCollection(const std::string& name, GeomObject* area) {
  NodeCollection* collection = GetCollection(name);
  (collection ? collection : CreateCollection(name))->AddNodes(area);
}

NetNode* RegularNet::GetRandomCollectionNode(const std::string& name) {
  NodeCollection* collection = GetCollection(name);
  return collection ? collection->GetRandomNode() : nullptr;
}

void RegularNet::ClearCollections() {
  // Only the collection objects are freed; the nodes they point to belong to the grid.
  for (NodeCollection* collection : m_Collections) delete collection;
  m_Collections.clear();
}
