// Debug drawing. The process starts in a folder holding a "SmallFont.fnt" of known advances (7
// pixels per character, line height 10) and on the deterministic clock (0.01 s per frame).
#include "engine/core/PathSpline.h"
#include "engine/core/Spline.h"
#include "engine/core/Timer.h"
#include "engine/debug/DebugInfo.h"
#include "engine/render/DeviceStateManager.h"
#include "engine/render/font_image.h"
#include "engine/render/render_test_device.h"
#include "engine/render/state_at_draw.h"
#include "support/log_mark.h"
#include "support/test_env.h"

#include <lumivale/d3d9_test.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>

namespace {

class FontFolder : public ::testing::Environment {
public:
  void SetUp() override {
    SetTestTimerMode();
    fonttest::FontImage image;
    for (int c = 32; c < 127; ++c) image.glyphs.push_back({uint32_t(c), 0, 0, 0, 0, 1, 1, 7});
    image.lineHeight = 10;
    const std::vector<uint8_t> bytes = image.Bytes();
    const std::string path = testenv::Home() + "/SmallFont.fnt";
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    ASSERT_TRUE(SetCurrentDirectoryA(testenv::Home().c_str()));
  }
};
const auto* const g_fontFolder = ::testing::AddGlobalTestEnvironment(new FontFolder);

const D3DXCOLOR kWhite(1, 1, 1, 1);

class DebugDraw : public ::testing::Test {
protected:
  void SetUp() override {
    debug = CDebugInfo::GetInstance();
    debug->Clear();
    debug->SetConsoleArea(0, 0, 0);
  }
  D3DXVECTOR3 WorldVertex(size_t i) const {
    const DebugVertex& v = debug->GetWorldLines().m_vertices.at(i);
    return D3DXVECTOR3(v.x, v.y, v.z);
  }
  D3DXVECTOR3 TriangleVertex(size_t i) const {
    const DebugVertex& v = debug->GetTriangles().m_vertices.at(i);
    return D3DXVECTOR3(v.x, v.y, v.z);
  }
  CDebugInfo* debug = nullptr;
};

void ExpectNear(const D3DXVECTOR3& actual, const D3DXVECTOR3& expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-5f);
  EXPECT_NEAR(actual.y, expected.y, 1e-5f);
  EXPECT_NEAR(actual.z, expected.z, 1e-5f);
}

// Checks the packed ARGB layout, with alpha in the top byte and blue in the bottom one.
TEST_F(DebugDraw, ColoursPackWithSaturation) {
  const float nan = std::nanf("");
  const struct {
    D3DXCOLOR colour;
    D3DCOLOR packed;
  } cases[] = {
      {D3DXCOLOR(2, -1, 0.5f, 1), 0xFFFF0080}, {D3DXCOLOR(0, 0, 0, 0), 0x00000000},
      {D3DXCOLOR(nan, 0.2f, 1, 0.999f), 0xFF0033FF}, {D3DXCOLOR(0.001f, 0.003f, 0, 1), 0xFF000100},
  };
  // Each channel is clamped to 0..1, scaled by 255 and rounded. Blue 0.5 gives 127.5, packed as
  // 0x80, while red 2 clamps to FF and green -1 to 00. A NaN channel packs as 00. Alpha 0.999
  // rounds up to FF. Green 0.003 gives 0.765, which rounds to 01, while red 0.001 gives 0.255 and
  // stays 00.
  for (const auto& c : cases) EXPECT_EQ(CDebugInfo::PackColour(c.colour), c.packed);
  // Packed-colour lines keep each end's own colour.
  debug->AddLine(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0), 0x11223344u, 0x55667788u);
  // The two ends become two vertices in call order: start, then end.
  EXPECT_EQ(debug->GetWorldLines().m_vertices[0].colour, 0x11223344u);
  EXPECT_EQ(debug->GetWorldLines().m_vertices[1].colour, 0x55667788u);
}

// Each case clears first, so the counts are per shape. Lines take two vertices and triangles
// three. The index buffer runs 0, 1, 2, ... with no shared vertices.
TEST_F(DebugDraw, EveryShapeAppendsItsPrimitivesWithRunningIndices) {
  const D3DXVECTOR3 o(1, 2, 3), axis(0, 0, 1);
  D3DXVECTOR3 corners[8] = {};
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  const float centre[3] = {0, 0, 0}, size[3] = {1, 2, 3};
  // The expected counts for one call: a circle is 40 segments and a sphere 120. A grid of n by m
  // cells draws (n + 1) + (m + 1) lines, so 1 x 1 gives 4 and 2 x 3 gives 7, and a zero or
  // negative cell count draws nothing. Each cylinder cap drawn with spokes adds 80 lines.
  const struct {
    const char* name;
    std::function<void()> draw;
    size_t lines, triangles;
  } cases[] = {
      {"line", [&] { debug->AddLine(o, axis, kWhite); }, 1, 0},
      {"triangle", [&] { debug->AddTriangle(o, axis, o, kWhite); }, 0, 1},
      {"arrow", [&] { debug->AddArrow(o, o + D3DXVECTOR3(3, 0, 0), kWhite); }, 0, 6},
      {"diamond", [&] { debug->AddDiamond(o, 5, kWhite); }, 12, 0},
      {"circle", [&] { debug->AddCircle(o, axis, 2, kWhite); }, 40, 0},
      {"sphere", [&] { debug->AddSphere(o, 2, kWhite); }, 120, 0},
      {"aligned box", [&] { debug->AddAlignedBox(o, 1, 2, 3, kWhite); }, 12, 0},
      {"box corners", [&] { debug->AddBoxCorners(corners, kWhite); }, 12, 0},
      {"oriented box", [&] { debug->AddOrientedBox(centre, size, identity, kWhite); }, 12, 0},
      {"grid 0 x 3", [&] { debug->AddGrid(o, 4, 4, 0, 3, kWhite); }, 0, 0},
      {"grid 3 x -1", [&] { debug->AddGrid(o, 4, 4, 3, -1, kWhite); }, 0, 0},
      {"grid 1 x 1", [&] { debug->AddGrid(o, 4, 4, 1, 1, kWhite); }, 4, 0},
      {"grid 2 x 3", [&] { debug->AddGrid(o, 4, 4, 2, 3, kWhite); }, 7, 0},
      {"pin", [&] { debug->AddPin(o, kWhite); }, 41, 0},
      {"cylinder", [&] { debug->AddCylinder(o, axis, 1, 2, false, false, kWhite); }, 240, 0},
      {"cylinder, top spokes", [&] { debug->AddCylinder(o, axis, 1, 2, true, false, kWhite); }, 320, 0},
      {"cylinder, both spokes", [&] { debug->AddCylinder(o, axis, 1, 2, true, true, kWhite); }, 400, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clear also resets the running index, which the index checks below rely on.
    debug->Clear();
    c.draw();
    const auto& lines = debug->GetWorldLines();
    const auto& triangles = debug->GetTriangles();
    EXPECT_EQ(lines.m_vertices.size(), 2 * c.lines);
    EXPECT_EQ(triangles.m_vertices.size(), 3 * c.triangles);
    // The ASSERT stops at the first wrong index, so a broken case reports once rather than once
    // per element.
    for (size_t i = 0; i < lines.m_indices.size(); ++i) ASSERT_EQ(lines.m_indices[i], i);
    for (size_t i = 0; i < triangles.m_indices.size(); ++i) ASSERT_EQ(triangles.m_indices[i], i);
    EXPECT_EQ(lines.m_indices.size(), lines.m_vertices.size());
    EXPECT_EQ(triangles.m_indices.size(), triangles.m_vertices.size());
  }
}

TEST_F(DebugDraw, ShapesPlaceTheirVertices) {
  // An arrow straight up takes p = (-d.z, 0, d.x) = (-1, 0, 0) and q = d x p = (0, -1, 0).
  debug->AddArrow(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 5), kWhite);
  // The head triangles come first. Vertex 0 is the end minus 0.5 p, here (0, 0, 5) - 0.5 (-1, 0,
  // 0), and vertex 1 is the end plus 0.5 p.
  ExpectNear(TriangleVertex(0), D3DXVECTOR3(0.5f, 0, 5));
  ExpectNear(TriangleVertex(1), D3DXVECTOR3(-0.5f, 0, 5));
  // The head apex sits one unit past the end along the direction.
  ExpectNear(TriangleVertex(2), D3DXVECTOR3(0, 0, 6));
  // Vertex 3 starts the second head triangle, turned onto q: the end minus 0.5 q.
  ExpectNear(TriangleVertex(3), D3DXVECTOR3(0, 0.5f, 5));
  // Vertex 6 is the first shaft vertex, 0.1 along -p from the start point.
  ExpectNear(TriangleVertex(6), D3DXVECTOR3(0.1f, 0, 0));
  // Along x: p = (d.y, -d.x, 0) = (0, -1, 0).
  debug->Clear();
  debug->AddArrow(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(2, 0, 0), kWhite);
  // The same rule, end minus 0.5 p, gives (2, 0, 0) - 0.5 (0, -1, 0) = (2, 0.5, 0).
  ExpectNear(TriangleVertex(0), D3DXVECTOR3(2, 0.5f, 0));
  ExpectNear(TriangleVertex(2), D3DXVECTOR3(3, 0, 0));

  // Diamond: A-B first, then A-top, apexes 1.5 size apart.
  debug->AddDiamond(D3DXVECTOR3(10, 20, 30), 4, kWhite);
  // Size 4 puts the base corners at plus or minus 2 in x and y, so A = (8, 18) and B = (8, 22).
  // Vertex 9 is the top apex at z + 3. Vertex 23, the last of 24, is the bottom apex at z - 3, so
  // the apexes are 1.5 * 4 = 6 apart.
  ExpectNear(WorldVertex(0), D3DXVECTOR3(8, 18, 30));
  ExpectNear(WorldVertex(1), D3DXVECTOR3(8, 22, 30));
  ExpectNear(WorldVertex(9), D3DXVECTOR3(10, 20, 33));
  ExpectNear(WorldVertex(23), D3DXVECTOR3(10, 20, 27));

  // Circle radius follows |u|, which is not normalised.
  const struct {
    D3DXVECTOR3 normal;
    float radius;
  } circles[] = {{D3DXVECTOR3(0, 0, 1), 3.0f}, {D3DXVECTOR3(0, 0.6f, 0.8f), 1.8f}, {D3DXVECTOR3(0, 0.28f, 0.96f), 2.88f}};
  // The expected radii are 3 times 1, 0.6 and 0.96 for these unit normals, so a tilted normal
  // shrinks the drawn circle.
  for (const auto& c : circles) {
    debug->Clear();
    debug->AddCircle(D3DXVECTOR3(1, 1, 1), c.normal, 3.0f, kWhite);
    // 40 segments, two vertices each.
    ASSERT_EQ(debug->GetWorldLines().m_vertices.size(), 80u);
    for (size_t i : {size_t(0), size_t(31), size_t(79)}) {
      const D3DXVECTOR3 r = WorldVertex(i) - D3DXVECTOR3(1, 1, 1);
      EXPECT_NEAR(D3DXVec3Length(&r), c.radius, 1e-4f);
    }
    // The last segment ends where the first began, which closes the loop.
    ExpectNear(WorldVertex(79), WorldVertex(0));
  }

  // Oriented box: corners turned as directions, centre added, k0 = (-a, -b, +e).
  debug->Clear();
  D3DXMATRIX turn;
  D3DXMatrixRotationZ(&turn, D3DX_PI / 2);
  turn._41 = 100;  // translation is not applied
  const float centre[3] = {1, 2, 3}, size[3] = {2, 4, 6};
  // Half sizes a = 1, b = 2 and e = 3 give k0 = (-1, -2, 3). A 90° turn about z maps (x, y) to
  // (-y, x) in D3DX's row-vector form, giving (2, -1, 3). Adding the centre (1, 2, 3) gives (3, 1,
  // 6), and the 100 in _41 never shows.
  debug->AddOrientedBox(centre, size, turn, kWhite);
  ExpectNear(WorldVertex(0), D3DXVECTOR3(1 + 2, 2 - 1, 3 + 3));

  // Pin: R0 at p + 0.1 (-1, 0, 0); the apex one unit up.
  debug->Clear();
  debug->AddPin(D3DXVECTOR3(5, 5, 5), kWhite);
  // Vertex 0 is the apex, one unit above (5, 5, 5). Vertex 1 is R0, 0.1 to the left in x.
  ExpectNear(WorldVertex(0), D3DXVECTOR3(5, 5, 6));
  ExpectNear(WorldVertex(1), D3DXVECTOR3(4.9f, 5, 5));
}

// Each case uses a fresh series name, because series outlive Clear: "graph1" is still found after
// the loop.
TEST_F(DebugDraw, GraphsDrawTheNewestValuesInsideTheirFrame) {
  const struct {
    int width;
    int values;
    size_t valueLines;
  } cases[] = {{2, 5, 0}, {1, 0, 0}, {10, 3, 3}, {6, 9, 4}};
  int serial = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    debug->Clear();
    const std::string name = "graph" + std::to_string(serial++);
    for (int i = 0; i < c.values; ++i) debug->AddGraphValue(name, float(i));
    debug->DrawGraph(10, 20, c.width, 12, name, 2.0f, kWhite, D3DXCOLOR(1, 0, 0, 1));
    const auto& screen = debug->GetScreenLines().m_vertices;
    // The four extra lines are the frame.
    ASSERT_EQ(screen.size(), 2 * (c.valueLines + 4));
    ASSERT_EQ(debug->GetQueuedText().GetQueued().size(), 1u);
    EXPECT_EQ(debug->GetQueuedText().GetQueued()[0].text, name);
    EXPECT_EQ(debug->GetQueuedText().GetQueued()[0].x, 11.5f);  // the batch snaps to pixel centres
    if (c.valueLines > 0) {
      // The newest value at the right, rising from mid = 20 + 1 + 5.
      EXPECT_EQ(screen[0].x, float(10 + c.width - 2));
      EXPECT_EQ(screen[0].y, 26.0f);
      // The newest value, values - 1, is scaled by 2.0 and drawn upward from mid. For example, 9
      // values give 26 - 2 * 8 = 10.
      EXPECT_EQ(screen[1].y, 26.0f - 2.0f * float(c.values - 1));
      // Each older value sits one pixel further left, so the oldest line shown is at the right
      // edge minus valueLines plus 1.
      EXPECT_EQ(screen[2 * c.valueLines - 2].x, float(10 + c.width - 2 - int(c.valueLines) + 1));
    }
    // The last colour argument, red, colours the frame, which is drawn after the value lines.
    // Screen vertices carry z 0 and rhw 1.
    EXPECT_EQ(screen.back().colour, 0xFFFF0000u);
    EXPECT_EQ(screen.back().z, 0.0f);
    EXPECT_EQ(screen.back().rhw, 1.0f);
  }
  EXPECT_EQ(debug->GetGraphSeries().count("graph1"), 1u);
  // An unknown name still draws, and it leaves an empty series stored under that name.
  debug->DrawGraph(0, 0, 10, 10, "never seen", 1.0f, kWhite, kWhite);
  EXPECT_TRUE(debug->GetGraphSeries().at("never seen").empty());
}

TEST_F(DebugDraw, TextLinesAreFormattedCutAndCleared) {
  const std::string long_text(3000, 'x');
  // AddTextLine formats like printf, so "%d%%" with 50 gives "50%".
  debug->AddTextLine("%s", long_text.c_str());
  debug->AddTextLine("%d%%", 50);
  ASSERT_TRUE(debug->HasTextLines());
  // Formatted text is cut to 2046 characters however long the argument is.
  EXPECT_EQ(debug->GetTextLines().front(), std::string(2046, 'x'));
  EXPECT_EQ(debug->GetTextLines().back(), "50%");
  // 0 s: dropped unseen by the first step, so the console width stays as it was.
  debug->AddTimedMessage(0.0f, "%s", long_text.c_str());
  // Timed messages are cut to the same 2046 characters.
  EXPECT_EQ(debug->GetTimedMessages().back().text.size(), 2046u);
  debug->Clear();
  EXPECT_FALSE(debug->HasTextLines());
  // Drained by the loop below so that no timed message reaches a later test through the singleton.
  EXPECT_EQ(debug->GetTimedMessages().size(), 1u);  // timed messages outlive Clear
  while (!debug->GetTimedMessages().empty()) debug->DrawTimedMessages();
}

TEST_F(DebugDraw, ConsoleLinesAndTimedMessagesMoveTheCursorDown) {
  // The console sits at x 500 and top 0, with 10 pixels per line.
  debug->SetConsoleArea(500, 0, 10);
  debug->PrintConsoleLine("ab");
  debug->PrintConsoleLine("abcd");
  // Two lines move the cursor 2 * 10 below the top.
  EXPECT_EQ(debug->GetConsoleCursor(), 20);
  EXPECT_EQ(debug->GetConsoleWidth(), 28);  // 4 characters of 7 pixels

  // 0 s: removed unseen; 0.015 s: drawn by the first step only (0.01 s per step); 1 s: drawn twice,
  // the second time below the first because the cursor is not reset between steps.
  debug->AddTimedMessage(0.0f, "zero");
  debug->AddTimedMessage(0.015f, "short %d", 1);
  debug->AddTimedMessage(1.0f, "long");
  // After two 0.01 s steps, "short 1" (0.015 s) has expired after being drawn once, and "long"
  // still has time left.
  debug->DrawTimedMessages();
  debug->DrawTimedMessages();
  std::vector<std::pair<std::string, float>> drawn;
  for (const QueuedText& q : debug->GetQueuedText().GetQueued()) {
    EXPECT_EQ(q.x, 500.5f);  // the batch snaps to pixel centres
    drawn.push_back({q.text, q.y});
  }
  const std::vector<std::pair<std::string, float>> expected = {
      {"ab", 0.5f}, {"abcd", 10.5f}, {"short 1", 20.5f}, {"long", 30.5f}, {"long", 40.5f}};
  // Each y is the cursor at draw time plus 0.5. "short 1" follows the two console lines at 20, and
  // each "long" takes the next line down.
  EXPECT_EQ(drawn, expected);
  // Only the 1 s message remains.
  ASSERT_EQ(debug->GetTimedMessages().size(), 1u);
  // "short 1" has 7 characters, and 7 * 7 = 49 pixels makes it the widest line so far.
  EXPECT_EQ(debug->GetConsoleWidth(), 49);

  debug->Clear();
  // Clear puts the cursor back at the top but keeps the widest width seen.
  EXPECT_EQ(debug->GetConsoleCursor(), 0);
  EXPECT_EQ(debug->GetConsoleWidth(), 49);
  // A negative duration still queues the message; the loop below removes it so later tests start
  // with none.
  debug->AddTimedMessage(-1.0f, "gone");
  while (!debug->GetTimedMessages().empty()) debug->DrawTimedMessages();
}

TEST_F(DebugDraw, TextWidthAndLineHeightComeFromTheFont) {
  // 3 characters of 7 pixels each.
  EXPECT_EQ(debug->GetTextWidth("abc"), 21);
  EXPECT_EQ(debug->GetLineHeight(), 10);
  debug->DrawTextAligned(100, 50, 1.0f, 0.0f, "abc", kWhite);
  ASSERT_EQ(debug->GetQueuedText().GetQueued().size(), 1u);
  // Alignment 1.0 shifts x left by the whole width, 100 - 21 = 79, and the half-pixel snap then
  // adds 0.5.
  EXPECT_EQ(debug->GetQueuedText().GetQueued()[0].x, 79.5f);
}

// Adds a recording device, created before DebugDraw::SetUp so that the singleton and the state
// cache work against it.
class DebugRender : public DebugDraw {
protected:
  void SetUp() override {
    device_.Create();
    DebugDraw::SetUp();
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // Identity view and projection make world positions equal clip positions, which the label
    // positions below rely on.
    CDeviceStateManager::Instance()->SetTransform(D3DTS_VIEW, &identity);
    CDeviceStateManager::Instance()->SetTransform(D3DTS_PROJECTION, &identity);
    // Drops the calls made by creation and setup, so each test sees only its own calls.
    device_.Recorder().calls.clear();
    // Taking the draw log discards earlier entries for the same reason.
    platform::d3d9test::TakeDrawLog(device_.Device());
  }
  void TearDown() override {
    // Leaves the singleton empty before the device goes away.
    debug->Clear();
    device_.Destroy();
  }
  RenderTestDevice device_;
};

// The batches are expected in this order: world lines, screen lines, triangles.
TEST_F(DebugRender, OneIndexedDrawPerBatchWithItsStates) {
  debug->AddLine(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1), kWhite);
  debug->AddScreenLine(D3DXVECTOR2(0, 0), D3DXVECTOR2(10, 10), kWhite);
  debug->AddScreenLine(D3DXVECTOR2(0, 10), D3DXVECTOR2(10, 0), kWhite);
  debug->AddArrow(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1), kWhite);
  debug->SetConsoleArea(100, 50, 10);
  debug->PrintConsoleLine("abc");
  // What the device held before: the state cache sends changes only.
  auto before = [&](D3DRENDERSTATETYPE state) {
    DWORD value = 0;
    device_.Device()->GetRenderState(state, &value);
    return value;
  };
  auto stageBefore = [&](DWORD stage, D3DTEXTURESTAGESTATETYPE type) {
    DWORD value = 0;
    device_.Device()->GetTextureStageState(stage, type, &value);
    return value;
  };
  std::map<int, DWORD> initial;
  // Records the device's values before Render, since the state cache sends only changes and
  // state_at_draw replays the recorded changes on top of these starting values.
  for (D3DRENDERSTATETYPE s : {D3DRS_ALPHABLENDENABLE, D3DRS_ALPHATESTENABLE, D3DRS_FOGENABLE, D3DRS_COLORVERTEX,
                               D3DRS_DIFFUSEMATERIALSOURCE, D3DRS_LIGHTING, D3DRS_LASTPIXEL, D3DRS_ZENABLE,
                               D3DRS_CULLMODE})
    initial[s] = before(s);
  const DWORD stageInitial[2][2] = {{stageBefore(0, D3DTSS_COLORARG1), stageBefore(0, D3DTSS_COLOROP)},
                                    {stageBefore(0, D3DTSS_ALPHAOP), stageBefore(0, D3DTSS_ALPHAARG1)}};
  debug->Render();

  RecordingDevice& rec = device_.Recorder();
  const auto draws = rec.Calls("DrawIndexedPrimitive");
  const auto fvfs = rec.Calls("SetFVF");
  // Only the first three indexed draws are checked.
  ASSERT_GE(draws.size(), 3u);
  const struct {
    DWORD primitive, vertices, primitives, fvf;
  } expected[] = {{D3DPT_LINELIST, 2, 1, 0x42}, {D3DPT_LINELIST, 4, 2, 0x44}, {D3DPT_TRIANGLELIST, 18, 6, 0x42}};
  auto log = platform::d3d9test::TakeDrawLog(device_.Device());
  std::vector<platform::d3d9test::LogEntry> indexed;
  for (const auto& e : log)
    if (e.kind == platform::d3d9test::LogKind::Draw && e.call == platform::d3d9test::DrawCall::IndexedPrimitive)
      indexed.push_back(e);
  ASSERT_GE(indexed.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(draws[i].args[0], expected[i].primitive);
    // args[1] is the base vertex index, 0 for every batch.
    EXPECT_EQ(draws[i].args[1], 0u);
    EXPECT_EQ(draws[i].args[3], expected[i].vertices);
    EXPECT_EQ(draws[i].args[5], expected[i].primitives);
    EXPECT_EQ(indexed[i].fvf, expected[i].fvf);
    EXPECT_EQ(indexed[i].pixelShader, nullptr);
  }
  const auto* slices = &debug->GetWorldLines();
  // The start index is the index slice's byte offset divided by 4, the size of one index.
  EXPECT_EQ(draws[0].args[4], slices->m_pIndexSlice->GetOffset() / 4);
  EXPECT_EQ(draws[1].args[4], debug->GetScreenLines().m_pIndexSlice->GetOffset() / 4);
  EXPECT_EQ(draws[2].args[4], debug->GetTriangles().m_pIndexSlice->GetOffset() / 4);

  // States at the line draw (step 2 and 3) and at the triangle draw (step 5).
  using namespace state_at_draw;
  const struct {
    D3DRENDERSTATETYPE state;
    DWORD lines, triangles;
  } states[] = {{D3DRS_ALPHABLENDENABLE, 0, 1}, {D3DRS_ALPHATESTENABLE, 0, 0}, {D3DRS_FOGENABLE, 0, 0},
                {D3DRS_COLORVERTEX, 1, 1},      {D3DRS_DIFFUSEMATERIALSOURCE, 1, 1}, {D3DRS_LIGHTING, 0, 0},
                {D3DRS_LASTPIXEL, 1, 1},        {D3DRS_ZENABLE, 1, 1},        {D3DRS_CULLMODE, D3DCULL_CCW, D3DCULL_NONE}};
  for (const auto& s : states) {
    SCOPED_TRACE(s.state);
    // Draw 0 is the line batch and draw 2 the triangle batch. Lines draw without blending and with
    // counter-clockwise culling, while triangles blend and do not cull.
    EXPECT_EQ(Render(rec, 0, s.state, initial[s.state]), s.lines);
    EXPECT_EQ(Render(rec, 2, s.state, initial[s.state]), s.triangles);
  }
  EXPECT_EQ(Stage(rec, 0, 0, D3DTSS_COLORARG1, stageInitial[0][0]), DWORD(D3DTA_DIFFUSE));
  EXPECT_EQ(Stage(rec, 0, 0, D3DTSS_COLOROP, stageInitial[0][1]), DWORD(D3DTOP_SELECTARG1));
  // Stage 0 passes the vertex colour through and stage 1 is disabled: for colour at the line draw,
  // and for alpha at the triangle draw below.
  EXPECT_EQ(Stage(rec, 0, 1, D3DTSS_COLOROP, D3DTOP_DISABLE), DWORD(D3DTOP_DISABLE));
  EXPECT_EQ(Stage(rec, 2, 0, D3DTSS_ALPHAOP, stageInitial[1][0]), DWORD(D3DTOP_SELECTARG1));
  EXPECT_EQ(Stage(rec, 2, 0, D3DTSS_ALPHAARG1, stageInitial[1][1]), DWORD(D3DTA_DIFFUSE));
  EXPECT_EQ(Stage(rec, 2, 1, D3DTSS_ALPHAOP, D3DTOP_DISABLE), DWORD(D3DTOP_DISABLE));
  EXPECT_EQ(indexed[0].textures.at(0), nullptr);
  EXPECT_EQ(indexed[2].textures.at(1), nullptr);

  // The console background: one quad from (x - 5, top - 5) to (x + width + 5, cursor + 3).
  int quads = 0;
  // Only non-indexed user-pointer draws count here, and exactly one is expected.
  for (const auto& e : log) {
    if (e.kind != platform::d3d9test::LogKind::Draw || e.call != platform::d3d9test::DrawCall::PrimitiveUP) continue;
    ++quads;
    float xy[2][2];
    // The first 8 bytes of a vertex are its x and y floats. Vertex 2 is the corner opposite vertex
    // 0.
    std::memcpy(xy[0], e.userVertices.data(), 8);
    std::memcpy(xy[1], e.userVertices.data() + 2 * e.streams.at(0).stride, 8);
    // 100 - 5 and 50 - 5, each moved by the half-pixel offset.
    EXPECT_EQ(xy[0][0], 95.0f - 0.5f);
    EXPECT_EQ(xy[0][1], 45.0f - 0.5f);
    EXPECT_EQ(xy[1][0], 100.0f + float(debug->GetConsoleWidth()) + 5 - 0.5f);  // never narrower than 21
    // The cursor is 60 after one 10-pixel line below the top of 50.
    EXPECT_EQ(xy[1][1], 60.0f + 3 - 0.5f);
  }
  EXPECT_EQ(quads, 1);

  // Afterwards: no pixel shader, no textures on stages 0 and 1, identity world.
  IDirect3DDevice9* inner = device_.Device();
  // Seeded with a non-null value, so a get that wrote nothing would fail the check.
  IDirect3DPixelShader9* shader = reinterpret_cast<IDirect3DPixelShader9*>(1);
  inner->GetPixelShader(&shader);
  EXPECT_EQ(shader, nullptr);
  for (DWORD stage : {0u, 1u}) {
    IDirect3DBaseTexture9* texture = reinterpret_cast<IDirect3DBaseTexture9*>(1);
    inner->GetTexture(stage, &texture);
    EXPECT_EQ(texture, nullptr);
  }
  D3DXMATRIX world, identity;
  D3DXMatrixIdentity(&identity);
  inner->GetTransform(D3DTS_WORLD, &world);
  EXPECT_TRUE(world == identity);

  // A second equal frame makes no new buffer.
  rec.calls.clear();
  debug->Render();
  EXPECT_TRUE(rec.Calls("CreateVertexBuffer").empty());
  EXPECT_TRUE(rec.Calls("CreateIndexBuffer").empty());
  EXPECT_EQ(rec.Calls("DrawIndexedPrimitive").size(), draws.size());
}

// Clear empties both the batches and the console lines, so Render has nothing to draw.
TEST_F(DebugRender, ClearThenRenderDrawsNoBatchAndNoConsole) {
  debug->AddLine(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1), kWhite);
  debug->SetConsoleArea(10, 10, 10);
  debug->PrintConsoleLine("x");
  debug->Clear();
  debug->Render();
  EXPECT_TRUE(device_.Recorder().Calls("DrawIndexedPrimitive").empty());
  EXPECT_TRUE(device_.Recorder().Calls("DrawPrimitiveUP").empty());
}

TEST_F(DebugRender, LabelsProjectAndSplitIntoLines) {
  // Label lines are spaced by the console's line height of 12.
  debug->SetConsoleArea(0, 0, 12);
  debug->AddLabel(D3DXVECTOR3(0, 0, 0.5f), "a\n\nb", D3DXCOLOR(1, 0, 0, 1), 2.0f);
  debug->AddLabel(D3DXVECTOR3(0, 0, 0.0f), "on the eye plane", kWhite, 1.0f);
  debug->AddLabel(D3DXVECTOR3(0, 0, -1.0f), "behind", kWhite, 1.0f);
  // Point (0, 0, 0.5) lands on (320, 240), so x = (-0.999 + 1) * 320 = 0.32 and y = (1 - 0.999) *
  // 240 = 0.24, and both floor to 0.
  debug->AddLabel(D3DXVECTOR3(-0.999f, 0.999f, 0.5f), "corner", kWhite, 1.0f);
  debug->DrawLabels();
  const auto& queued = debug->GetLabelText().GetQueued();
  // The labels on the eye plane and behind the eye are skipped. "a\n\nb" becomes three queued
  // lines, the middle one empty.
  ASSERT_EQ(queued.size(), 4u);
  const struct {
    const char* text;
    float x, y;
  } expected[] = {{"a", 320, 240}, {"", 320, 252}, {"b", 320, 264}, {"corner", 0, 0}};
  for (size_t i = 0; i < 4; ++i) {
    // Floored positions; the batch then snaps to pixel centres.
    EXPECT_EQ(queued[i].text, expected[i].text);
    EXPECT_EQ(queued[i].x, expected[i].x + 0.5f);
    EXPECT_EQ(queued[i].y, expected[i].y + 0.5f);
  }
  EXPECT_EQ(queued[0].scale, 2.0f);
  // The colour is queued unpacked, as a float vector.
  EXPECT_EQ(queued[0].color, D3DXVECTOR4(1, 0, 0, 1));
}

TEST_F(DebugDraw, SplinesDrawAThousandPiecesAndADiamondPerPoint) {
  CSpline spline;
  // Four points whose y alternates between 0 and 1.
  for (int i = 0; i < 4; ++i) spline.AddPoint(D3DXVECTOR3(float(i) * 10, float(i % 2), 0));
  spline.DebugDraw(D3DXCOLOR(0, 1, 0, 1));
  const auto& lines = debug->GetWorldLines().m_vertices;
  // 1000 line pieces along the curve, then a 12-line diamond at each of the 4 points.
  ASSERT_EQ(lines.size(), 2u * (1000 + 4 * 12));
  ExpectNear(WorldVertex(0), spline.m_points.front().position);
  D3DXVECTOR3 last;
  ASSERT_TRUE(spline.GetPosition(0.999f * spline.GetLength(), &last));
  // Vertex 1999 ends the last piece at 999/1000 of the length, so the curve's own end is not
  // reached.
  ExpectNear(WorldVertex(1999), last);
  // The first diamond has size 5, so its first corner lies 2.5 below the point in both x and y.
  ExpectNear(WorldVertex(2000), spline.m_points[0].position + D3DXVECTOR3(-2.5f, -2.5f, 0));
  // Green (0, 1, 0, 1) packed.
  EXPECT_EQ(lines[0].colour, 0xFF00FF00u);

  debug->Clear();
  CSpline empty;
  empty.DebugDraw(kWhite);
  CPathSpline path;
  path.DebugDraw(kWhite);
  // Splines without points draw nothing, for both types.
  EXPECT_TRUE(debug->GetWorldLines().m_vertices.empty());
  for (int i = 0; i < 5; ++i) path.AddPoint(D3DXVECTOR3(float(i), float(i * i), 0));
  path.DebugDraw(kWhite);
  // The diamond count follows the inner spline's own point count, which is read from it rather
  // than assumed to be 5.
  EXPECT_EQ(debug->GetWorldLines().m_vertices.size(), 2u * (1000 + 12 * path.m_spline.m_points.size()));
}

}  // namespace
