// CDebugInfo: the instance, the batches, the shapes, text and console, Clear and Render.
//
//   SimpleMesh           buffers and the one indexed draw of a batch
//   instance             GetInstance, DestroyInstance, construction
//   world geometry       lines, triangles, arrow, diamond, circles, boxes, grid, pin, cylinder
//   screen and text      screen lines, graphs, text, labels, console, timed messages, text lines
//   frame                Clear, the state sets, Render, timed messages, labels
#include "engine/debug/DebugInfo.h"

#include "engine/core/Log.h"
#include "engine/render/DXUtil.h"
#include "engine/render/DeviceStateManager.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// ---------------------------------------------------------------------------------------------
// SimpleMesh

template <class TVertex>
void SimpleMesh<TVertex>::EnsureBuffers(int32_t vertexCount, int32_t indexCount) {
  // Buffers only grow. When a batch outgrows its capacity, the new capacity is 1.2 times the
  // needed count, truncated, so 100 vertices reserve 120. A batch that later shrinks keeps the
  // larger buffer.
  if (m_nVertexCapacity < vertexCount) {
    m_nVertexCapacity = static_cast<int32_t>(static_cast<float>(vertexCount) * 1.2f);
    m_pVertexSlice = VertexBufferManager::Instance()->CreateBuffer(
        static_cast<uint32_t>(m_nVertexCapacity) * sizeof(TVertex), m_fvf, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
        D3DPOOL_DEFAULT, true, "SimpleMesh");
  }
  // Indices are 32-bit (D3DFMT_INDEX32), so the byte size is four times the capacity. For example,
  // 50 indices reserve 60 and ask for 240 bytes.
  if (m_nIndexCapacity < indexCount) {
    m_nIndexCapacity = static_cast<int32_t>(static_cast<float>(indexCount) * 1.2f);
    m_pIndexSlice = IndexBufferManager::Instance()->CreateBuffer(
        static_cast<uint32_t>(m_nIndexCapacity) * 4u, D3DFMT_INDEX32, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
        D3DPOOL_DEFAULT, false, "SimpleMesh");
  }
}

template <class TVertex>
void SimpleMesh<TVertex>::Render() {
  // Render does not empty the batch. The same vertices are drawn on every call until the owner
  // clears them, as CDebugInfo::Clear does once per frame.
  if (m_vertices.empty() || m_indices.empty()) return;
  // The state manager is looked up on first draw and then kept; only the device is looked up again
  // on every call.
  if (!m_pStateManager) m_pStateManager = CDeviceStateManager::Instance();
  // Followed rather than kept: a device made again (tests, tools) must not leave a stale pointer.
  m_pDevice = m_pStateManager->GetDevice();
  // Without a device nothing is drawn or uploaded, and the collected vertices wait for the next
  // call.
  if (!m_pDevice) return;
  const int32_t vertexCount = static_cast<int32_t>(m_vertices.size());
  const int32_t indexCount = static_cast<int32_t>(m_indices.size());
  EnsureBuffers(vertexCount, indexCount);
  // If either buffer could not be created, the draw is skipped rather than issued with a missing
  // stream or index buffer.
  if (!m_pVertexSlice || !m_pIndexSlice) return;
  // The whole CPU-side array is copied into the slice's memory on every draw, so the GPU copy
  // always matches m_vertices and m_indices.
  if (void* data = m_pVertexSlice->GetData(true)) std::memcpy(data, m_vertices.data(), m_vertices.size() * sizeof(TVertex));
  if (void* data = m_pIndexSlice->GetData(true)) std::memcpy(data, m_indices.data(), m_indices.size() * 4u);

  // Each slice is updated before its buffer and offset are bound, so the draw reads what was just
  // copied.
  m_pVertexSlice->Update();
  m_pDevice->SetStreamSource(0, m_pVertexSlice->GetBuffer(), m_pVertexSlice->GetOffset(), sizeof(TVertex));
  m_pIndexSlice->Update();
  m_pDevice->SetIndices(m_pIndexSlice->GetBuffer());
  // The draw uses the fixed-function pipeline: there is no vertex shader, and the vertex layout
  // comes from m_fvf.
  m_pDevice->SetVertexShader(nullptr);
  m_pDevice->SetFVF(m_fvf);
  // A line list takes two indices per primitive; any other primitive type is counted as a triangle
  // list with three. For example, 10 line indices give 5 lines, and 9 triangle indices give 3
  // triangles.
  const UINT primitives = static_cast<UINT>(m_primitive == D3DPT_LINELIST ? indexCount / 2 : indexCount / 3);
  // The start index is the slice's byte offset divided by its element size, so an offset of 400
  // with 4-byte indices starts at index 100.
  m_pDevice->DrawIndexedPrimitive(m_primitive, 0, 0, static_cast<UINT>(vertexCount),
                                  m_pIndexSlice->GetOffset() / m_pIndexSlice->GetElementSize(), primitives);
}

// The template body lives in this file, so the two vertex types used by CDebugInfo are
// instantiated here for the linker.
template class SimpleMesh<DebugVertex>;
template class SimpleMesh<DebugScreenVertex>;

// ---------------------------------------------------------------------------------------------
// instance

namespace {

// The only stored instance. GetInstance fills it and the exit handler empties it.
CDebugInfo* g_pDebugInfo = nullptr;

// The global is cleared before the delete, so it never points at an object that is being
// destroyed.
void DestroyStoredInstance() {
  CDebugInfo* instance = g_pDebugInfo;
  g_pDebugInfo = nullptr;
  CDebugInfo::DestroyInstance(instance);
}

D3DXVECTOR4 AsVector(const D3DXCOLOR& c) { return D3DXVECTOR4(c.r, c.g, c.b, c.a); }

}  // namespace

CDebugInfo* CDebugInfo::GetInstance() {
  if (!g_pDebugInfo) {
    // The object is created before the stored pointer is checked again, so a constructor that
    // reaches GetInstance cannot leave two stored instances.
    CDebugInfo* created = new CDebugInfo();
    // Construction may draw (a font load logs); whoever stored an instance meanwhile loses it.
    if (g_pDebugInfo) DestroyInstance(g_pDebugInfo);
    // A function-local static is initialised only once, so the exit handler is registered once per
    // process however often instances are created.
    static const bool registered = (std::atexit(DestroyStoredInstance), true);
    (void)registered;
    g_pDebugInfo = created;
  }
  return g_pDebugInfo;
}

// Deleting a null pointer does nothing, so DestroyStoredInstance is harmless when no instance
// exists.
void CDebugInfo::DestroyInstance(CDebugInfo* instance) { delete instance; }

// All three text batches draw with the same m_Font, so text measured through one batch has the
// same width in the others.
CDebugInfo::CDebugInfo()
    : m_pStateManager(CDeviceStateManager::Instance()),
      m_QueuedText(&m_Font, false),
      m_ImmediateText(&m_Font, false),
      m_LabelText(&m_Font, false),
      m_Timer(GetGlobalTimer(), 1.0f) {
  // Read relative to the working directory: the player starts in its own folder.
  if (!m_Font.LoadFromFile("SmallFont.fnt") && !m_Font.LoadFromFile("NewFont.fnt")) {
    // A missing font only logs; the object is still built and the other members are still set up.
    LogMessage("CDebugInfo: FAILED to find any fonts\n");
  }
}

CDebugInfo::~CDebugInfo() = default;

D3DCOLOR CDebugInfo::PackColour(const D3DXCOLOR& colour) { return ColorToD3D(AsVector(colour)); }

// ---------------------------------------------------------------------------------------------
// world geometry

void CDebugInfo::AddWorldLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, D3DCOLOR colour) {
  // Each world line is a pair of consecutive vertices with the same packed colour.
  m_WorldLines.Add(DebugVertex{from.x, from.y, from.z, colour});
  m_WorldLines.Add(DebugVertex{to.x, to.y, to.z, colour});
}

void CDebugInfo::AddWorldTriangle(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c,
                                  D3DCOLOR colour) {
  // The three corners are added in the order a, b, c.
  for (const D3DXVECTOR3* p : {&a, &b, &c}) m_Triangles.Add(DebugVertex{p->x, p->y, p->z, colour});
}

void CDebugInfo::AddLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXCOLOR& colour) {
  AddWorldLine(from, to, PackColour(colour));
}

// Both colours are used as given, without going through PackColour, and each end of the line keeps
// its own colour.
void CDebugInfo::AddLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, DWORD fromColour, DWORD toColour) {
  m_WorldLines.Add(DebugVertex{from.x, from.y, from.z, fromColour});
  m_WorldLines.Add(DebugVertex{to.x, to.y, to.z, toColour});
}

void CDebugInfo::AddTriangle(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c,
                             const D3DXCOLOR& colour) {
  AddWorldTriangle(a, b, c, PackColour(colour));
}

// The arrow is built from triangles only. The head is two crossed triangles, one unit wide, whose
// tip lies one unit past `to`. The shaft is two crossed quads 0.2 wide, each split into two
// triangles. For example, d=(0,0,1) gives p=(-1,0,0) and q=d×p=(0,-1,0).
void CDebugInfo::AddArrow(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXCOLOR& colour) {
  const D3DCOLOR packed = PackColour(colour);
  D3DXVECTOR3 d = to - from;
  D3DXVec3Normalize(&d, &d);
  // For a direction along +z, the second formula would give (0,0,0), so the first one is used
  // there and still gives a perpendicular.
  D3DXVECTOR3 p = d.z >= 0.99f ? D3DXVECTOR3(-d.z, 0.0f, d.x) : D3DXVECTOR3(d.y, -d.x, 0.0f);
  D3DXVec3Normalize(&p, &p);
  D3DXVECTOR3 q(d.y * p.z - d.z * p.y, d.z * p.x - d.x * p.z, d.x * p.y - d.y * p.x);
  D3DXVec3Normalize(&q, &q);
  const D3DXVECTOR3 tip = to + d;
  AddWorldTriangle(to - 0.5f * p, to + 0.5f * p, tip, packed);
  AddWorldTriangle(to - 0.5f * q, to + 0.5f * q, tip, packed);
  AddWorldTriangle(from - 0.1f * p, from + 0.1f * p, to + 0.1f * p, packed);
  AddWorldTriangle(to + 0.1f * p, to - 0.1f * p, from - 0.1f * p, packed);
  AddWorldTriangle(from - 0.1f * q, from + 0.1f * q, to + 0.1f * q, packed);
  AddWorldTriangle(to + 0.1f * q, to - 0.1f * q, from - 0.1f * q, packed);
}

// Draws 12 lines. A square of side `size` lies in the xy plane at c.z, and each of its corners is
// joined to a top and a bottom point 1.5 half-sides away along z. For example, size 2 puts the
// square at ±1 and the tips at ±1.5.
void CDebugInfo::AddDiamond(const D3DXVECTOR3& c, float size, const D3DXCOLOR& colour) {
  const D3DCOLOR packed = PackColour(colour);
  const float h = size / 2.0f, t = 1.5f * h;
  const D3DXVECTOR3 square[4] = {{c.x - h, c.y - h, c.z}, {c.x - h, c.y + h, c.z}, {c.x + h, c.y + h, c.z},
                                 {c.x + h, c.y - h, c.z}};
  const D3DXVECTOR3 top = c + D3DXVECTOR3(0.0f, 0.0f, t), bottom = c - D3DXVECTOR3(0.0f, 0.0f, t);
  for (int k = 0; k < 4; ++k) AddWorldLine(square[k], square[(k + 1) % 4], packed);
  for (int k = 0; k < 4; ++k) AddWorldLine(square[k], top, packed);
  for (int k = 0; k < 4; ++k) AddWorldLine(square[k], bottom, packed);
}

namespace {

// The unnormalised basis across a normal that circles and cylinders share.
void CircleBasis(const D3DXVECTOR3& n, D3DXVECTOR3* u, D3DXVECTOR3* v) {
  *u = n.z > 0.9f ? D3DXVECTOR3(-n.z, 0.0f, n.x) : D3DXVECTOR3(n.y, -n.x, 0.0f);
  // Because u is perpendicular to n, v=n×u has length |n||u|. For a unit n the circle stays round,
  // with a drawn radius of radius times |u|. For the three axes |u| is 1.
  D3DXVec3Cross(v, &n, u);
}

}  // namespace

void CDebugInfo::AddCircle(const D3DXVECTOR3& centre, const D3DXVECTOR3& normal, float radius,
                           const D3DXCOLOR& colour) {
  const D3DCOLOR packed = PackColour(colour);
  D3DXVECTOR3 u, v;
  CircleBasis(normal, &u, &v);
  auto at = [&](int k) {
    // 0.15707964 is 2π/40, so at(40) comes back to at(0) and the 40 segments close the ring.
    const float theta = static_cast<float>(k) * 0.15707964f;
    return centre + radius * (std::cos(theta) * u + std::sin(theta) * v);
  };
  for (int k = 0; k < 40; ++k) AddWorldLine(at(k), at(k + 1), packed);
}

// The three great circles use the x, y and z axes as normals, so they lie in the yz, xz and xy
// planes.
void CDebugInfo::AddSphere(const D3DXVECTOR3& centre, float radius, const D3DXCOLOR& colour) {
  AddCircle(centre, D3DXVECTOR3(1, 0, 0), radius, colour);
  AddCircle(centre, D3DXVECTOR3(0, 1, 0), radius, colour);
  AddCircle(centre, D3DXVECTOR3(0, 0, 1), radius, colour);
}

// The sizes are full extents and are halved into a, b and e. The loop draws the four edges of the
// faces at y=+b and y=-b, and the four lines after it join those faces.
void CDebugInfo::AddAlignedBox(const D3DXVECTOR3& c, float sizeX, float sizeY, float sizeZ, const D3DXCOLOR& colour) {
  const D3DCOLOR packed = PackColour(colour);
  const float a = sizeX / 2.0f, b = sizeY / 2.0f, e = sizeZ / 2.0f;
  for (float y : {b, -b}) {
    AddWorldLine(c + D3DXVECTOR3(-a, y, -e), c + D3DXVECTOR3(-a, y, e), packed);
    AddWorldLine(c + D3DXVECTOR3(-a, y, e), c + D3DXVECTOR3(a, y, e), packed);
    AddWorldLine(c + D3DXVECTOR3(a, y, e), c + D3DXVECTOR3(a, y, -e), packed);
    AddWorldLine(c + D3DXVECTOR3(a, y, -e), c + D3DXVECTOR3(-a, y, -e), packed);
  }
  AddWorldLine(c + D3DXVECTOR3(-a, b, -e), c + D3DXVECTOR3(-a, -b, -e), packed);
  AddWorldLine(c + D3DXVECTOR3(-a, b, e), c + D3DXVECTOR3(-a, -b, e), packed);
  AddWorldLine(c + D3DXVECTOR3(a, b, e), c + D3DXVECTOR3(a, -b, e), packed);
  AddWorldLine(c + D3DXVECTOR3(a, b, -e), c + D3DXVECTOR3(a, -b, -e), packed);
}

void CDebugInfo::AddBoxCorners(const D3DXVECTOR3 corners[8], const D3DXCOLOR& colour) {
  const D3DCOLOR packed = PackColour(colour);
  // Corners 0-3 form one face loop and 4-7 the opposite one, and the last four pairs join each
  // corner to its partner. That makes 12 edges.
  static const int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                    {6, 7}, {7, 4}, {4, 0}, {5, 1}, {6, 2}, {7, 3}};
  for (const auto& edge : kEdges) AddWorldLine(corners[edge[0]], corners[edge[1]], packed);
}

void CDebugInfo::AddOrientedBox(const float centre[3], const float size[3], const D3DXMATRIX& matrix,
                                const D3DXCOLOR& colour) {
  const float a = size[0] / 2.0f, b = size[1] / 2.0f, e = size[2] / 2.0f;
  const D3DXVECTOR3 c(centre[0], centre[1], centre[2]);
  // Corners 0-3 lie at +z and 4-7 at -z, in the face order that AddBoxCorners expects.
  D3DXVECTOR3 k[8] = {{-a, -b, e}, {-a, b, e}, {a, b, e}, {a, -b, e}, {-a, -b, -e}, {-a, b, -e}, {a, b, -e}, {a, -b, -e}};
  for (D3DXVECTOR3& corner : k) {
    // TransformNormal ignores the matrix's translation, so only its rotation and scale act on the
    // half-extents. The centre is added afterwards.
    D3DXVec3TransformNormal(&corner, &corner, &matrix);
    corner += c;
  }
  AddBoxCorners(k, colour);
}

void CDebugInfo::AddGrid(const D3DXVECTOR3& c, float width, float height, int32_t cellsX, int32_t cellsY,
                         const D3DXCOLOR& colour) {
  // Zero or negative cell counts draw nothing, which also keeps the divisions below from dividing
  // by zero.
  if (cellsX < 1 || cellsY < 1) return;
  const D3DCOLOR packed = PackColour(colour);
  for (int32_t i = 0; i <= cellsX; ++i) {
    // There are cellsX+1 evenly spaced lines across the width, all in the xy plane at c.z. For
    // example, width 4 with 2 cells puts lines at c.x-2, c.x and c.x+2.
    const float x = c.x - width / 2.0f + static_cast<float>(i) * (width / static_cast<float>(cellsX));
    AddWorldLine(D3DXVECTOR3(x, c.y + height / 2.0f, c.z), D3DXVECTOR3(x, c.y - height / 2.0f, c.z), packed);
  }
  for (int32_t j = 0; j <= cellsY; ++j) {
    const float y = c.y - height / 2.0f + static_cast<float>(j) * (height / static_cast<float>(cellsY));
    AddWorldLine(D3DXVECTOR3(c.x + width / 2.0f, y, c.z), D3DXVECTOR3(c.x - width / 2.0f, y, c.z), packed);
  }
}

void CDebugInfo::AddPin(const D3DXVECTOR3& p, const D3DXCOLOR& colour) {
  const D3DCOLOR packed = PackColour(colour);
  const D3DXVECTOR3 apex = p + D3DXVECTOR3(0.0f, 0.0f, 1.0f);
  D3DXVECTOR3 previous;
  // 0.31415927 is 2π/20. With k running from 0 to 20, the rim closes in 20 segments, and each rim
  // point also gets a line to the apex one unit up. The segment is skipped at k 0, so `previous`
  // is set before it is first read.
  for (int k = 0; k <= 20; ++k) {
    const float theta = static_cast<float>(k) * 0.31415927f;
    const D3DXVECTOR3 rim = p + 0.1f * (std::cos(theta) * D3DXVECTOR3(-1, 0, 0) + std::sin(theta) * D3DXVECTOR3(0, -1, 0));
    if (k > 0) AddWorldLine(previous, rim, packed);
    AddWorldLine(apex, rim, packed);
    previous = rim;
  }
}

void CDebugInfo::AddCylinder(const D3DXVECTOR3& c, const D3DXVECTOR3& axis, float radius, float height,
                             bool topSpokes, bool baseSpokes, const D3DXCOLOR& colour) {
  const D3DCOLOR packed = PackColour(colour);
  D3DXVECTOR3 u, v;
  CircleBasis(axis, &u, &v);
  auto base = [&](int k) {
    // 0.07853982 is 2π/80, which gives 80 segments per ring. The top ring is the base ring moved
    // by height times the axis, so a unit axis gives a height in world units.
    const float theta = static_cast<float>(k) * 0.07853982f;
    return c + radius * (std::cos(theta) * u + std::sin(theta) * v);
  };
  for (int k = 0; k < 80; ++k) {
    const D3DXVECTOR3 b0 = base(k), b1 = base(k + 1);
    const D3DXVECTOR3 t0 = b0 + height * axis, t1 = b1 + height * axis;
    AddWorldLine(b0, b1, packed);
    if (baseSpokes) AddLine(c, b0, colour);
    AddWorldLine(t0, t1, packed);
    if (topSpokes) AddLine(c, t0, colour);
    // Each segment adds a base edge, a top edge and one vertical edge, which gives 80 vertical
    // lines around the side.
    AddWorldLine(b0, t0, packed);
  }
}

// ---------------------------------------------------------------------------------------------
// screen geometry, text, console

void CDebugInfo::AddScreenLine(const D3DXVECTOR2& from, const D3DXVECTOR2& to, const D3DXCOLOR& colour) {
  const D3DCOLOR packed = PackColour(colour);
  // Screen vertices use pixel coordinates with z 0 and a fourth component of 1.
  m_ScreenLines.Add(DebugScreenVertex{from.x, from.y, 0.0f, 1.0f, packed});
  m_ScreenLines.Add(DebugScreenVertex{to.x, to.y, 0.0f, 1.0f, packed});
}

// operator[] creates a series on first use. Clear does not touch m_GraphSeries, so values pile up
// across frames.
void CDebugInfo::AddGraphValue(const std::string& name, float value) { m_GraphSeries[name].push_back(value); }

// Draws the newest values on the right: value i from the end goes in column x+width-2-i, and at
// most width-2 values are shown. Each bar rises from the middle row by scale times the value. An
// unknown name draws an empty frame.
void CDebugInfo::DrawGraph(int32_t x, int32_t y, int32_t width, int32_t height, const std::string& name, float scale,
                           const D3DXCOLOR& colour, const D3DXCOLOR& frameColour) {
  DrawText(static_cast<uint32_t>(x + 1), static_cast<uint32_t>(y + 1), name, colour, false);
  const std::vector<float>& series = m_GraphSeries[name];
  // The bars start in the middle of the frame's inside. For example, height 20 puts the baseline
  // at y+10.
  const int32_t mid = y + 1 + (height - 2) / 2;
  for (int32_t i = 0; i < static_cast<int32_t>(series.size()) && i < width - 2; ++i) {
    const float value = series[series.size() - 1 - static_cast<size_t>(i)];
    const float column = static_cast<float>(x + width - 2 - i);
    AddScreenLine(D3DXVECTOR2(column, static_cast<float>(mid)),
                  D3DXVECTOR2(column, static_cast<float>(mid) - scale * value), colour);
  }
  const float l = static_cast<float>(x), t = static_cast<float>(y);
  const float r = static_cast<float>(x + width), b = static_cast<float>(y + height);
  AddScreenLine(D3DXVECTOR2(l, t), D3DXVECTOR2(r, t), frameColour);
  AddScreenLine(D3DXVECTOR2(l, t), D3DXVECTOR2(l, b), frameColour);
  AddScreenLine(D3DXVECTOR2(r, t), D3DXVECTOR2(r, b), frameColour);
  AddScreenLine(D3DXVECTOR2(l, b), D3DXVECTOR2(r, b), frameColour);
}

// Immediate text clears its own batch and draws at once with whatever device state is current.
// Queued text waits until Render, after the state set up there.
void CDebugInfo::DrawText(uint32_t x, uint32_t y, const std::string& text, const D3DXCOLOR& colour, bool immediate) {
  const D3DXVECTOR2 position(static_cast<float>(x), static_cast<float>(y));
  if (immediate) {
    m_ImmediateText.Clear();
    m_ImmediateText.AddText(text, position, AsVector(colour), 1.0f);
    m_ImmediateText.Render();
  } else {
    m_QueuedText.AddText(text, position, AsVector(colour), 1.0f);
  }
}

void CDebugInfo::DrawTextAligned(float x, float y, float alignX, float alignY, const std::string& text,
                                 const D3DXCOLOR& colour, bool immediate) {
  const D3DXVECTOR2 position(x, y), alignment(alignX, alignY);
  if (immediate) {
    m_ImmediateText.Clear();
    m_ImmediateText.AddTextAligned(text, position, alignment, AsVector(colour), 1.0f);
    m_ImmediateText.Render();
  } else {
    m_QueuedText.AddTextAligned(text, position, alignment, AsVector(colour), 1.0f);
  }
}

void CDebugInfo::AddLabel(const D3DXVECTOR3& position, const std::string& text, const D3DXCOLOR& colour, float scale) {
  m_Labels.push_back(DebugLabel{position, text, colour, scale});
}

// The width is measured at scale 1 through the queued batch's font.
int32_t CDebugInfo::GetTextWidth(const std::string& text) const {
  return static_cast<int32_t>(m_QueuedText.GetTextWidth(text, 1.0f));
}

void CDebugInfo::SetConsoleArea(int32_t x, int32_t y, int32_t lineHeight) {
  m_nConsoleX = x;
  m_nConsoleTop = y;
  m_nConsoleLineHeight = lineHeight;
  // A new area also moves the cursor back to its top row.
  m_nConsoleCursor = y;
}

void CDebugInfo::PrintConsoleLine(const std::string& text) {
  DrawText(static_cast<uint32_t>(m_nConsoleX), static_cast<uint32_t>(m_nConsoleCursor), text,
           D3DXCOLOR(1, 1, 1, 1), false);
  // Each line moves the cursor down one line height. The widest line is kept for the backdrop, and
  // Clear resets the cursor but not this width.
  m_nConsoleCursor += m_nConsoleLineHeight;
  m_nConsoleWidth = std::max(m_nConsoleWidth, GetTextWidth(text));
}

namespace {

// One 2048-byte buffer per operation; at most 2046 characters are written.
char g_TimedMessageBuffer[2048];
char g_TextLineBuffer[2048];

void FormatInto(char (&buffer)[2048], const char* format, va_list args) {
  // The va_list is used up here, so the callers end it straight after this call.
  std::vsnprintf(buffer, 2047, format, args);
  buffer[2046] = '\0';
}

}  // namespace

void CDebugInfo::AddTimedMessage(float seconds, const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatInto(g_TimedMessageBuffer, format, args);
  va_end(args);
  // The message stays until its seconds run out in DrawTimedMessages; Clear does not remove it.
  m_TimedMessages.push_back(TimedMessage{seconds, g_TimedMessageBuffer});
}

void CDebugInfo::AddTextLine(const char* format, ...) {
  std::memset(g_TextLineBuffer, 0, sizeof(g_TextLineBuffer));
  va_list args;
  va_start(args, format);
  FormatInto(g_TextLineBuffer, format, args);
  va_end(args);
  m_TextLines.push_back(g_TextLineBuffer);
}

// ---------------------------------------------------------------------------------------------
// frame

void CDebugInfo::Clear() {
  // Empties only the per-frame data: batches, labels and text lines. Timed messages, graph series
  // and the console width survive, and the console cursor goes back to its top row.
  m_WorldLines.Clear();
  m_ScreenLines.Clear();
  m_Triangles.Clear();
  m_QueuedText.Clear();
  m_Labels.clear();
  m_TextLines.clear();
  m_nConsoleCursor = m_nConsoleTop;
}

IDirect3DDevice9* CDebugInfo::TakeDevice() {
  // Followed rather than kept, as the batches do.
  m_pDevice = m_pStateManager->GetDevice();
  return m_pDevice;
}

// Opaque, unlit lines whose colour comes from the vertices. Stage 0 passes the diffuse colour
// through and stage 1 is off. The render states go through the cache, while the shader and texture
// are set on the device directly, and only when one exists.
void CDebugInfo::ApplyLineStates() {
  IDirect3DDevice9* device = TakeDevice();
  if (device) device->SetPixelShader(nullptr);
  CDeviceStateManager* cache = m_pStateManager;
  cache->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  cache->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  cache->SetRenderState(D3DRS_FOGENABLE, FALSE);
  cache->SetRenderState(D3DRS_COLORVERTEX, TRUE);
  cache->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
  cache->SetRenderState(D3DRS_LIGHTING, FALSE);
  cache->SetRenderState(D3DRS_LASTPIXEL, TRUE);
  cache->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  cache->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  cache->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  cache->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  if (device) device->SetTexture(0, nullptr);
}

void CDebugInfo::Render() {
  CDeviceStateManager* cache = m_pStateManager;
  // Every state changed below sits between PushStates and the PopStates at the end, so the
  // caller's cached states come back afterwards.
  cache->PushStates();
  IDirect3DDevice9* device = TakeDevice();

  ApplyLineStates();
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  cache->SetTransform(D3DTS_WORLD, &identity);
  // Depth testing is on for both line batches, and world lines are drawn with an identity world
  // matrix.
  cache->SetRenderState(D3DRS_ZENABLE, TRUE);
  m_WorldLines.Render();
  m_ScreenLines.Render();

  // Triangles are drawn with alpha blending and no culling, so their winding order does not hide
  // any face and translucent colours show.
  if (device) device->SetPixelShader(nullptr);
  cache->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  cache->SetRenderState(D3DRS_FOGENABLE, FALSE);
  cache->SetRenderState(D3DRS_COLORVERTEX, TRUE);
  cache->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
  cache->SetRenderState(D3DRS_LIGHTING, FALSE);
  cache->SetRenderState(D3DRS_LASTPIXEL, TRUE);
  cache->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  cache->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  cache->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  cache->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  cache->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  cache->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  cache->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  if (device) {
    device->SetTexture(0, nullptr);
    device->SetTexture(1, nullptr);
  }
  m_Triangles.Render();

  // Both of these must run before m_QueuedText.Render: DrawTimedMessages queues its text there and
  // advances the console cursor that the backdrop reads.
  DrawTimedMessages();
  DrawLabels();

  // The backdrop is drawn only if something moved the cursor this frame. For example, x 10, top
  // 20, width 100 and cursor 60 give the rect (5,15,115,63). It is drawn before the queued text,
  // so the text lies on top.
  if (m_nConsoleCursor != m_nConsoleTop && device) {
    const RECT rect = {m_nConsoleX - 5, m_nConsoleTop - 5, m_nConsoleX + m_nConsoleWidth + 5, m_nConsoleCursor + 3};
    DXUtil::DrawScreenQuad(device, rect, nullptr, 0, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, false, 0);
  }
  m_QueuedText.Render();
  cache->PopStates();
  // The text batches bind their font; the step leaves no texture and no pixel shader behind.
  if (device) {
    device->SetPixelShader(nullptr);
    device->SetTexture(0, nullptr);
    device->SetTexture(1, nullptr);
  }
}

void CDebugInfo::DrawTimedMessages() {
  // Time only passes for the messages on each call, so a message is shown across as many Render
  // calls as its seconds cover.
  const float delta = m_Timer.GetDelta();
  for (size_t i = 0; i < m_TimedMessages.size();) {
    TimedMessage& message = m_TimedMessages[i];
    message.remaining -= delta;
    // For example, remaining 0.5 with steps of 0.2 shows 0.3, then 0.1, then reaches -0.1 and is
    // erased. The index stays put on erase, so the next message moves into the same slot and is
    // not skipped.
    if (message.remaining > 0.0f) {
      DrawText(static_cast<uint32_t>(m_nConsoleX), static_cast<uint32_t>(m_nConsoleCursor), message.text,
               D3DXCOLOR(1, 1, 1, 1), false);
      m_nConsoleCursor += m_nConsoleLineHeight;
      m_nConsoleWidth = std::max(m_nConsoleWidth, GetTextWidth(message.text));
      ++i;
    } else {
      m_TimedMessages.erase(m_TimedMessages.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

// The label batch is rebuilt on every call from m_Labels, which only Clear empties. Labels
// therefore repeat each frame until then.
void CDebugInfo::DrawLabels() {
  m_LabelText.Clear();
  // Projection reads the device's viewport.
  if (!TakeDevice()) return;
  for (const DebugLabel& label : m_Labels) {
    D3DXVECTOR3 screen;
    DXUtil::ProjectToScreen(&screen, label.position);
    // A label is skipped when its projected depth is not positive; because the test is negated, a
    // NaN depth is skipped as well.
    if (!(screen.z > 0.0f)) continue;
    // Flooring puts the text on whole-pixel positions.
    const float x = std::floor(screen.x), y = std::floor(screen.y);
    size_t start = 0;
    for (int line = 0;; ++line) {
      // Each newline starts a new row one console line height lower. For example, "a\nb" puts "a"
      // at y and "b" at y plus one line height, and a trailing newline adds an empty row.
      const size_t end = label.text.find('\n', start);
      const std::string piece = label.text.substr(start, end == std::string::npos ? std::string::npos : end - start);
      m_LabelText.AddText(piece, D3DXVECTOR2(x, y + static_cast<float>(line * m_nConsoleLineHeight)),
                          AsVector(label.colour), label.scale);
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  // The labels are drawn inside Render's state block, before the queued console text.
  m_LabelText.Render();
}
