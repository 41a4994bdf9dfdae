// The walk surface: generation by ray casts, the cache file, the height and node queries, the
// forwards to the net and the debug picture.
#include "engine/scripting/WalkSurface.h"

#include "engine/core/Log.h"
#include "engine/core/Spline.h"
#include "engine/core/Storage.h"
#include "engine/debug/DebugInfo.h"
#include "engine/render/DeviceStateManager.h"
#include "engine/scene/GeomObject.h"
#include "engine/scene/Mesh.h"

#include <lumivale/paths.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Builds a 32-bit word from four bytes, lowest first, so the cache reads the same on any host byte
// order. The caller must make sure four bytes are readable.
uint32_t ReadWord(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// Copies the word's bits into a float through memcpy, so NaN and infinity patterns come through as
// stored. Load checks isfinite wherever that matters.
float ReadFloat(const uint8_t* bytes) {
  const uint32_t word = ReadWord(bytes);
  float value;
  std::memcpy(&value, &word, sizeof value);
  return value;
}

// The same word read as signed, so counts stored as negative come back negative and the dimension
// checks in Load can refuse them.
int32_t ReadInt(const uint8_t* bytes) { return static_cast<int32_t>(ReadWord(bytes)); }

// Appends the lowest byte first, the mirror of ReadWord.
void PutWord(std::vector<uint8_t>& out, uint32_t word) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(word >> (8 * i)));
}

void PutFloat(std::vector<uint8_t>& out, float value) {
  uint32_t word;
  std::memcpy(&word, &value, sizeof word);
  PutWord(out, word);
}

uint32_t FloatBits(float value) {
  uint32_t word;
  std::memcpy(&word, &value, sizeof word);
  return word;
}

}  // namespace

// ---- signature ----

SurfaceSignature SurfaceSignature::Of(GeomObject* object) {
  // Starts from the start words, which are also the result when there is no object.
  SurfaceSignature signature;
  if (!object) return signature;
  const uint64_t meshes = object->GetNumMeshes();
  for (uint64_t i = 0; i < meshes; ++i) {
    if (i > 0) {
      signature.words[0] = signature.words[1] = signature.words[2] = 0;
      continue;
    }
    signature = SurfaceSignature();
    // A null mesh 0 leaves the start words unchanged.
    Mesh* mesh = object->GetMesh(0);
    if (!mesh) continue;
    const uint32_t count = mesh->GetVertexCount();
    // Three floats per vertex. The copy is told count * 12 bytes, which is exactly this buffer,
    // and is asked for XYZ positions only.
    std::vector<float> positions(static_cast<size_t>(count) * 3);
    mesh->CopyVertices(positions.data(), count * 12, D3DFVF_XYZ);
    // Each axis folds into its own word. XOR ignores vertex order, and any value that appears
    // twice cancels out: two vertices with x = 1.0f leave words[0] at its start value.
    for (size_t v = 0; v < positions.size(); v += 3) {
      signature.words[0] ^= FloatBits(positions[v]);
      signature.words[1] ^= FloatBits(positions[v + 1]);
      signature.words[2] ^= FloatBits(positions[v + 2]);
    }
  }
  return signature;
}

// ---- filling ----

WalkSurface::~WalkSurface() {
  // The obstacle list holds raw pointers, and clearing it does not delete the objects it points
  // to.
  m_Net.Clear();
  m_Obstacles.clear();
}

void WalkSurface::Clear() {
  m_Net.Clear();
  // Zero size and zero cells, so the next Init sets every geometric field afresh.
  m_Net.m_fWidth = m_Net.m_fHeight = m_Net.m_fCellWidth = m_Net.m_fCellHeight = 0.0f;
  m_Net.m_fOriginX = m_Net.m_fOriginY = 0.0f;
  m_Net.m_nCols = m_Net.m_nRows = 0;
  // The minimum and maximum heights start at opposite ends of the float range, so any real height
  // lies below the first and above the second.
  m_Net.m_fMinZ = 3.4028235e38f;
  m_Net.m_fMaxZ = -3.4028235e38f;
  // m_Obstacles is left alone, so obstacles added earlier still apply to the next Generate.
  m_pObject = nullptr;
  m_bInitialized = false;
}

void WalkSurface::Finish() {
  // Links have to exist before the queries and path searches run. Generate and Load both call this
  // last, after every SetNode and DeleteNode.
  m_Net.BuildLinks();
  m_Net.GetRandomNode();  // fills the node list; the node itself is not wanted
  for (NetNode* node : m_Net.m_Nodes) node->mark = 0.0f;
  // Set last. Until this point the queries and forwards return early.
  m_bInitialized = true;
}

bool WalkSurface::Generate(GeomObject* object, int columns, int rows) {
  if (!object) {
    LogMessage("Error while generating surface. Object to generate surface does not exist.\n");
    return false;
  }
  // Only the upper bound is checked. The net gets columns + 1 by rows + 1 nodes, so 1024 x 1024
  // cells means 1025 x 1025 nodes.
  if (columns > kMaxCells || rows > kMaxCells) {
    LogMessage("Error while generating surface, bad dimensions %d x %d.\n", columns, rows);
    return false;
  }
  // The flat net spans the object's world bounds in x and y. The z bound only sets where the rays
  // start.
  const D3DXVECTOR3 hi = object->GetWorldBoundsMax(false);
  const D3DXVECTOR3 lo = object->GetWorldBoundsMin(false);
  m_pObject = object;
  // Cleared before filling, so the CutHoles call below only deletes nodes and leaves the linking
  // to Finish.
  m_bInitialized = false;
  // A ray straight down finds the same nearest hit through the octree, thousands of times faster.
  object->BuildTriangleOctrees();
  m_Net.Init(lo.x, lo.y, hi.x - lo.x, hi.y - lo.y, columns + 1, rows + 1);
  if (!m_Net.m_Grid.empty()) {
    const D3DXVECTOR3 down(0.0f, 0.0f, -1.0f);
    for (int row = 0; row <= rows; ++row) {
      for (int column = 0; column <= columns; ++column) {
        // Ray origins sit on the grid points from the minimum corner, one unit above the top of
        // the bounds, so no geometry of the object lies above them.
        const D3DXVECTOR3 origin(static_cast<float>(column) * m_Net.m_fCellWidth + lo.x,
                                 static_cast<float>(row) * m_Net.m_fCellHeight + lo.y, hi.z + 1.0f);
        D3DXVECTOR3 hit;
        // If a ray misses, that grid point gets no node. This leaves a hole that the links and
        // queries treat as missing.
        if (object->IntersectRay(&hit, origin, down)) m_Net.SetNode(row, column, hit.z);
      }
    }
  }
  // Runs while m_bInitialized is still false, so it only deletes nodes and returns before
  // relinking. Finish then links what is left.
  CutHoles();
  Finish();
  return true;
}

void WalkSurface::AddObstacle(GeomObject* object) {
  if (object) m_Obstacles.push_back(object);
}

void WalkSurface::CutHoles() {
  for (GeomObject* obstacle : m_Obstacles) {
    // Rays start one unit above the obstacle's top, at each node's x and y. Any hit on the
    // obstacle at any height removes the node, so ground under an overhang is cut too.
    const float top = obstacle->GetWorldBoundsMax(false).z + 1.0f;
    for (int row = 0; row <= m_Net.m_nRows; ++row) {
      for (int column = 0; column <= m_Net.m_nCols; ++column) {
        const NetNode* node = m_Net.GetNode(row, column);
        D3DXVECTOR3 hit;
        if (node && obstacle->IntersectRay(&hit, D3DXVECTOR3(node->x, node->y, top), D3DXVECTOR3(0.0f, 0.0f, -1.0f)))
          m_Net.DeleteNode(row, column);
      }
    }
  }
  // During Generate the Finish that follows does the linking, so only a finished net is rebuilt
  // here.
  if (!m_bInitialized) return;
  // On a finished net the links, the node list and the collections pointed at the removed nodes.
  m_Net.ClearCollections();
  // Links are cleared on every remaining node before BuildLinks, so no node keeps an old link next
  // to the rebuilt ones.
  for (std::vector<NetNode*>* row : m_Net.m_Grid) {
    for (NetNode* node : *row) {
      if (node) node->links.clear();
    }
  }
  m_Net.BuildLinks();
  // Rebuilt from the grid row by row, holding only the nodes that survived.
  m_Net.m_Nodes.clear();
  for (std::vector<NetNode*>* row : m_Net.m_Grid) {
    for (NetNode* node : *row) {
      if (node) m_Net.m_Nodes.push_back(node);
    }
  }
}

// Fails without touching the net when the file is missing, too short, of another format or
// version, or made for other geometry. Once the dimensions pass, the net is reinitialised.
bool WalkSurface::Load(const std::string& fileName, GeomObject* object) {
  // Computed from the object the net will serve. The stored words must match it exactly.
  const SurfaceSignature signature = SurfaceSignature::Of(object);
  Storage::IStorage* storage = Storage::GetMainStorage();
  Storage::IStorageFile* file = storage ? storage->Open(fileName) : nullptr;
  if (!file) return false;
  const uint32_t size = file->Size();
  // One zero byte past the data. All reads below stay inside size.
  std::vector<uint8_t> bytes(static_cast<size_t>(size) + 1, 0);
  file->Read(bytes.data(), size);
  storage->Close(file);

  const uint8_t* h = bytes.data();
  // The 52 bytes are the format and version words (8), three signature words (12), six floats (24)
  // and two counts (8).
  if (size < kHeaderSize) {
    LogMessage("Error while loading surface, bad surface file size. \n");
    return false;
  }
  if (ReadWord(h) != 0) {
    LogMessage("Error while loading surface, bad surface format. \n");
    return false;
  }
  if (ReadWord(h + 4) != 1) {
    LogMessage("Error while loading surface, bad surface file header version. \n");
    return false;
  }
  SurfaceSignature stored;
  for (int i = 0; i < 3; ++i) stored.words[i] = ReadWord(h + 8 + 4 * i);
  if (!(stored == signature)) {
    LogMessage("Warning trying to load surface, while object (to generate surface from) is different from hashed. \n");
    return false;
  }
  // Offsets 28 and 32 hold the cell sizes that Save writes. They are not read; Init gets the
  // width, height and node counts instead.
  const float width = ReadFloat(h + 20);
  const float height = ReadFloat(h + 24);
  const float originX = ReadFloat(h + 36);
  const float originY = ReadFloat(h + 40);
  const int32_t columns = ReadInt(h + 44);
  const int32_t rows = ReadInt(h + 48);
  const bool finite = std::isfinite(width) && std::isfinite(height) && std::isfinite(originX) && std::isfinite(originY);
  // Zero counts pass with any extent. Otherwise width and height must be finite and positive, and
  // NaN fails the > test.
  if (columns < 0 || columns > kMaxCells || rows < 0 || rows > kMaxCells || !finite ||
      (columns > 0 && !(width > 0.0f)) || (rows > 0 && !(height > 0.0f))) {
    LogMessage("Error while loading surface, bad surface dimensions. \n");
    return false;
  }
  // Counts are cells, so one more node than cells is set up on each axis, as in Generate.
  m_Net.Init(originX, originY, width, height, columns + 1, rows + 1);
  // The unsigned difference never wraps, because at starts at or below size and each step needs 20
  // more bytes. Size 97 leaves 45 record bytes: two records are read and 5 bytes are ignored.
  for (uint32_t at = kHeaderSize; size - at >= kRecordSize; at += kRecordSize) {
    // Row and column are used as stored. The x and y written at +8 and +12 are not read.
    const int32_t row = ReadInt(h + at);
    const int32_t column = ReadInt(h + at + 4);
    const float z = ReadFloat(h + at + 16);
    // A non-finite height leaves that grid point empty.
    if (std::isfinite(z)) m_Net.SetNode(row, column, z);
  }
  Finish();
  // Of(nullptr) gives the start words, so a null object only matches a file that stored them.
  m_pObject = object;
  return true;
}

bool WalkSurface::Save(const std::string& fileName) {
  if (!m_bInitialized) {
    LogMessage("Error while saving surface. Trying to save uninitialized surface.\n");
    return false;
  }
  // The signature of the object the net was built from, which Load will compare against.
  const SurfaceSignature signature = SurfaceSignature::Of(m_pObject);
  // Writes through the C runtime to the mapped path, not through the storage interface that Load
  // reads from.
  FILE* file = std::fopen(platform::MapPath(fileName.c_str()).c_str(), "wb");
  if (!file) return false;
  std::vector<uint8_t> out;
  PutWord(out, 0);
  PutWord(out, 1);
  for (uint32_t word : signature.words) PutWord(out, word);
  for (float value : {m_Net.m_fWidth, m_Net.m_fHeight, m_Net.m_fCellWidth, m_Net.m_fCellHeight, m_Net.m_fOriginX,
                      m_Net.m_fOriginY})
    PutFloat(out, value);
  PutWord(out, static_cast<uint32_t>(m_Net.m_nCols));
  PutWord(out, static_cast<uint32_t>(m_Net.m_nRows));
  // Column-major order. Load does not rely on record order, since every record carries its own row
  // and column.
  for (int column = 0; column <= m_Net.m_nCols; ++column) {
    for (int row = 0; row <= m_Net.m_nRows; ++row) {
      const NetNode* node = m_Net.GetNode(row, column);
      if (!node) continue;
      PutWord(out, static_cast<uint32_t>(row));
      PutWord(out, static_cast<uint32_t>(column));
      PutFloat(out, node->x);
      PutFloat(out, node->y);
      PutFloat(out, node->z);
    }
  }
  // Returns false if fewer bytes went out than were built; the file is closed either way.
  const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
  std::fclose(file);
  return written;
}

// ---- queries ----

bool WalkSurface::GetSurfacePosition(D3DXVECTOR3* position, float x, float y) {
  if (!m_bInitialized) return true;
  int r = 0, c = 0;
  // Cell row and column come from the offset to the origin in cell units. The query fails when
  // ToIndex refuses a value.
  if (!RegularNet::ToIndex((y - m_Net.m_fOriginY) * (1.0f / m_Net.m_fCellHeight), &r) ||
      !RegularNet::ToIndex((x - m_Net.m_fOriginX) / m_Net.m_fCellWidth, &c))
    return false;
  // The corners are A (r,c), B (r,c+1), C (r+1,c+1) and D (r+1,c). A missing corner, at the border
  // or at a hole, makes the query fail.
  const NetNode* a = m_Net.GetNode(r, c);
  const NetNode* b = m_Net.GetNode(r, c + 1);
  const NetNode* cc = m_Net.GetNode(r + 1, c + 1);
  const NetNode* d = m_Net.GetNode(r + 1, c);
  if (!a || !b || !cc || !d) return false;
  // The cell is split along A-C; the third corner is B on or below the diagonal, else D.
  const NetNode* t = std::fabs(x - a->x) >= std::fabs(y - a->y) * (m_Net.m_fCellWidth / m_Net.m_fCellHeight) ? b : d;
  // Example for the corner choice above: in a cell 2 wide and 1 high, the point 1.0, 0.4 from A
  // gives 1.0 >= 0.4 * 2, so B is chosen; 0.6, 0.4 would pick D.
  const D3DXVECTOR3 at = a->GetPosition() - t->GetPosition();
  const D3DXVECTOR3 ct = cc->GetPosition() - t->GetPosition();
  D3DXVECTOR3 n;
  D3DXVec3Cross(&n, &at, &ct);
  // With unit normal n, a point P lies on the plane when n·(P − T) = 0. Solving that for z gives
  // the height below.
  D3DXVec3Normalize(&n, &n);
  // A vertical plane has no height to give.
  if (!(std::fabs(n.z) >= 1.1920929e-7f)) return false;
  *position = D3DXVECTOR3(x, y, t->z - (n.x * (x - t->x) + n.y * (y - t->y)) / n.z);
  return true;
}

bool WalkSurface::PlaceOnSurface(D3DXVECTOR3* position, float x, float y) {
  if (!m_bInitialized) return true;
  D3DXVECTOR3 surface;
  if (GetSurfacePosition(&surface, x, y)) {
    *position = D3DXVECTOR3(x, y, surface.z);
    return true;
  }
  // Fallback when there is no full cell: the nearest node to the incoming *position, which stays
  // unchanged. It succeeds within one cell width plus one cell height, for example 3 units on 2 x
  // 1 cells.
  const NetNode* nearest = m_Net.GetNearestNode(*position);
  if (!nearest) return false;
  const D3DXVECTOR3 offset = nearest->GetPosition() - *position;
  return D3DXVec3Length(&offset) <= m_Net.m_fCellWidth + m_Net.m_fCellHeight;
}

NetNode* WalkSurface::GetNodeAt(float x, float y) {
  if (!m_bInitialized) return nullptr;
  int r = 0, c = 0;
  if (!RegularNet::ToIndex((y - m_Net.m_fOriginY) / m_Net.m_fCellHeight, &r) ||
      !RegularNet::ToIndex((x - m_Net.m_fOriginX) / m_Net.m_fCellWidth, &c))
    return nullptr;
  // Row and column offsets: the cell's own corner first, then the eight neighbours in turn around
  // it. A hole falls back to the first neighbour that exists.
  static const int kOrder[9][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
  for (const auto& step : kOrder) {
    if (NetNode* node = m_Net.GetNode(r + step[0], c + step[1])) return node;
  }
  return nullptr;
}

NetNode* WalkSurface::GetNode(int row, int column) { return m_Net.GetNode(row, column); }

// ---- forwards ----

bool WalkSurface::FindPath(NetNode* start, NetNode* goal, std::vector<NetNode*>& path, bool smooth) {
  // start == goal counts as failure and leaves path as it was.
  if (!m_bInitialized || !start || !goal || start == goal) return false;
  path.clear();
  return m_Net.FindPath(start, goal, path, smooth);
}

bool WalkSurface::FindPathFromPoint(const D3DXVECTOR3& point, NetNode* goal, std::vector<NetNode*>& path, bool smooth) {
  if (!m_bInitialized) return false;
  path.clear();
  return m_Net.FindPathFromPoint(point, goal, path, smooth);
}

bool WalkSurface::FindPathSpline(NetNode* start, NetNode* goal, CSpline& spline, bool smooth) {
  std::vector<NetNode*> path;
  // The spline is only cleared on success, so a failed search keeps its old points.
  if (!FindPath(start, goal, path, smooth)) return false;
  spline.Clear();
  for (const NetNode* node : path) spline.AddPoint(node->GetPosition());
  spline.m_dirty = true;
  return true;
}

NetNode* WalkSurface::GetRandomNode() { return m_bInitialized ? m_Net.GetRandomNode() : nullptr; }

NetNode* WalkSurface::GetRandomNodeInRing(const D3DXVECTOR3& point, float minimum, float maximum) {
  return m_bInitialized ? m_Net.GetRandomNodeInRing(point, minimum, maximum) : nullptr;
}

// ---- debug picture ----

void WalkSurface::DebugDraw(CDebugInfo* debug, bool waves, bool marks) {
  if (!m_bInitialized || !debug) return;
  const D3DXCOLOR white(1.0f, 1.0f, 1.0f, 1.0f);
  const D3DXCOLOR red(1.0f, 0.0f, 0.0f, 1.0f);
  for (std::vector<NetNode*>* row : m_Net.m_Grid) {
    for (NetNode* node : *row) {
      if (!node) continue;
      // Each link is drawn from the node that holds it.
      for (const NetLink& link : node->links) debug->AddLine(node->GetPosition(), link.target->GetPosition(), white);
    }
  }
  // The screen projection is only needed for the numbers.
  if (!waves && !marks) return;
  CDeviceStateManager* cache = CDeviceStateManager::Instance();
  D3DXMATRIX viewProjection;
  // D3DX row vectors: view first, then projection.
  D3DXMatrixMultiply(&viewProjection, &cache->GetTransform(D3DTS_VIEW), &cache->GetTransform(D3DTS_PROJECTION));
  D3DVIEWPORT9 viewport = {};
  if (IDirect3DDevice9* device = cache->GetDevice()) device->GetViewport(&viewport);
  for (std::vector<NetNode*>* row : m_Net.m_Grid) {
    for (NetNode* node : *row) {
      if (!node) continue;
      const D3DXVECTOR3 position = node->GetPosition();
      D3DXVECTOR4 p;
      D3DXVec3Transform(&p, &position, &viewProjection);
      int sx = 0, sy = 0;
      // Clip to pixels: x maps from -1..1 to 0..width and y is flipped. Clip (0, 0) on an 800 x
      // 600 viewport lands at 400, 300.
      if (!RegularNet::ToIndex((p.x / p.w + 1.0f) * 0.5f * static_cast<float>(viewport.Width), &sx) ||
          !RegularNet::ToIndex((0.5f - p.y / p.w * 0.5f) * static_cast<float>(viewport.Height), &sy))
        continue;
      // Skips points off the viewport and points whose clip z is not positive.
      if (sx < 0 || sy < 0 || sx >= static_cast<int>(viewport.Width) || sy >= static_cast<int>(viewport.Height) ||
          !(p.z > 0.0f))
        continue;
      const uint32_t x = static_cast<uint32_t>(sx), y = static_cast<uint32_t>(sy);
      // Only nodes whose wave is set show a number.
      if (waves && node->wave != NetNode::kUnvisited) debug->DrawText(x, y, FormatString("%d", node->wave), red, false);
      if (marks) {
        int32_t bits;
        // The float mark's bits are printed as a signed integer: 0.0f shows 0, while 1.0f shows a
        // large number.
        std::memcpy(&bits, &node->mark, sizeof bits);
        debug->DrawText(x, y, FormatString("%d", bits), red, false);
      }
    }
  }
}
