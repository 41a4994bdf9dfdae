// The walk surface: generation over ground meshes (with the ray octree and without), the cache file
// and its damaged forms through the controller, the height and node queries, hostile coordinates.
#include "scripting_test_util.h"
#include "walk_surface_fixtures.h"

#include "engine/debug/DebugInfo.h"
#include "engine/render/DeviceStateManager.h"
#include "engine/scripting/WalkSurface.h"
#include "support/log_mark.h"

#include <crtrand.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>

using namespace scripttest;
using testlog::LogMark;

namespace {

// Fixture for the walk-surface tests: it adds ground meshes from walkfixture as scene objects and
// reads back the cache files that Save writes into the test folder.
class WalkSurfaceTest : public ScriptingTest {
protected:
  // The serial in the name keeps repeated grounds apart: adding "plane" twice gives "Ground
  // plane0" and "Ground plane1". UpdateWorld runs before the object is returned, so its world
  // bounds and ray tests already see the new meshes.
  GeomObject* Ground(const walkfixture::Ground& ground) {
    GeomObject* object = AddGeom("Ground " + ground.name + std::to_string(serial_++), nullptr, ground.meshes);
    UpdateWorld();
    return object;
  }
  // Reads the whole file as raw bytes from the test folder. A missing file reads as an empty
  // string.
  std::string ReadFile(const std::string& name) {
    std::ifstream in(folder_.Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Only ever counts up, so no two grounds added by one test share a name.
  int serial_ = 0;
};

// The net Generate would build, cast without the octree.
void LinearNet(RegularNet& net, GeomObject* object, int columns, int rows) {
  // Node spacing is the bounds extent divided by the cell count, because Init gets one more node
  // than cells on each axis. A 10 m ground with 20 columns gets 21 node columns 0.5 m apart.
  const D3DXVECTOR3 hi = object->GetWorldBoundsMax(false), lo = object->GetWorldBoundsMin(false);
  net.Init(lo.x, lo.y, hi.x - lo.x, hi.y - lo.y, columns + 1, rows + 1);
  for (int r = 0; r <= rows; ++r) {
    for (int c = 0; c <= columns; ++c) {
      D3DXVECTOR3 hit;
      // Each ray starts 1 above the top of the bounds and points straight down, so it meets the
      // highest surface first. On the bridge ground the deck at height 2 wins over the floor below
      // it. Slots whose ray hits nothing stay empty and become holes.
      const D3DXVECTOR3 origin(static_cast<float>(c) * net.m_fCellWidth + lo.x,
                               static_cast<float>(r) * net.m_fCellHeight + lo.y, hi.z + 1.0f);
      if (object->IntersectRay(&hit, origin, D3DXVECTOR3(0, 0, -1))) net.SetNode(r, c, hit.z);
    }
  }
  // BuildLinks and then one GetRandomNode call, the same order HandNet uses. The draw fills
  // m_Nodes, whose order ExpectEqualNets compares.
  net.BuildLinks();
  net.GetRandomNode();
}

// The loops include the last index, so m_nRows and m_nCols count cells and each axis has one more
// node slot. Only the origin's x and the cell width are compared among the placement values.
void ExpectEqualNets(const RegularNet& a, const RegularNet& b, float tolerance, const std::string& what) {
  ASSERT_EQ(a.m_nRows, b.m_nRows) << what;
  ASSERT_EQ(a.m_nCols, b.m_nCols) << what;
  EXPECT_EQ(a.m_fOriginX, b.m_fOriginX) << what;
  EXPECT_EQ(a.m_fCellWidth, b.m_fCellWidth) << what;
  for (int r = 0; r <= a.m_nRows; ++r) {
    for (int c = 0; c <= a.m_nCols; ++c) {
      const NetNode* p = a.GetNode(r, c);
      const NetNode* q = b.GetNode(r, c);
      // ASSERT rather than EXPECT: if one net has a node and the other has none, the slot stops
      // here before a null node is read.
      ASSERT_EQ(p == nullptr, q == nullptr) << what << " slot " << r << "," << c;
      if (!p) continue;
      EXPECT_NEAR(p->z, q->z, tolerance) << what << " slot " << r << "," << c;
      // The link counts must agree before the links are indexed by k. Links are matched in stored
      // order, not as sets.
      ASSERT_EQ(p->links.size(), q->links.size()) << what << " slot " << r << "," << c;
      for (size_t k = 0; k < p->links.size(); ++k) {
        EXPECT_EQ(p->links[k].cost, q->links[k].cost) << what;
        // Targets are compared by grid coordinates, because the two nets own separate node
        // objects.
        EXPECT_EQ(p->links[k].target->x, q->links[k].target->x) << what;
        EXPECT_EQ(p->links[k].target->y, q->links[k].target->y) << what;
      }
    }
  }
  // The list order is compared too, so both nets must have drawn their lists in the same way.
  ASSERT_EQ(a.m_Nodes.size(), b.m_Nodes.size()) << what;
  for (size_t i = 0; i < a.m_Nodes.size(); ++i) {
    EXPECT_EQ(a.m_Nodes[i]->x, b.m_Nodes[i]->x) << what;
    EXPECT_EQ(a.m_Nodes[i]->y, b.m_Nodes[i]->y) << what;
  }
}

using walkfixture::HandSurface;

// Every fixture ground is cast twice over 20 x 20 cells: once through Generate on one copy, and
// once with LinearNet's plain rays on a second copy. The two nets must agree slot for slot within
// 1e-5.
TEST_F(WalkSurfaceTest, EveryGroundGeneratesTheLinearNet) {
  for (const walkfixture::Ground& ground : walkfixture::Grounds()) {
    GeomObject* fast = Ground(ground);
    GeomObject* slow = Ground(ground);
    WalkSurface surface;
    ASSERT_TRUE(surface.Generate(fast, 20, 20)) << ground.name;
    EXPECT_TRUE(surface.IsInitialized());
    EXPECT_EQ(surface.m_pObject, fast);
    RegularNet reference;
    LinearNet(reference, slow, 20, 20);
    ExpectEqualNets(surface.m_Net, reference, 1e-5f, ground.name);
    // Every fixture ground, including the ones with holes and islands, must give at least one
    // node.
    EXPECT_GT(surface.m_Net.m_Nodes.size(), 0u) << ground.name;
    for (const NetNode* node : surface.m_Net.m_Nodes) {
      EXPECT_EQ(node->mark, 0.0f);
      for (const NetLink& link : node->links) {
        // Symmetric, and priced by the target's neighbours.
        EXPECT_EQ(link.cost, 9.0f - static_cast<float>(link.target->links.size()));
        bool back = false;
        // Looks for the reverse link, so every link must have a partner going back.
        for (const NetLink& other : link.target->links) back = back || other.target == node;
        EXPECT_TRUE(back) << ground.name;
      }
    }
  }
  // The bridge's nodes stand on the deck, the floor's elsewhere.
  WalkSurface bridge;
  // Grounds()[4] is the bridge. With 10 cells over 10 m the nodes sit 1 m apart. Row 5 (y = 5)
  // falls inside the deck, which spans y 4 to 6, so its z is 2. Row 2 (y = 2) is on the floor, so
  // its z is 0.
  ASSERT_TRUE(bridge.Generate(Ground(walkfixture::Grounds()[4]), 10, 10));
  EXPECT_EQ(bridge.GetNode(5, 3)->z, 2.0f);
  EXPECT_EQ(bridge.GetNode(2, 3)->z, 0.0f);
  EXPECT_EQ(bridge.GetMaxHeight(), 2.0f);
  EXPECT_EQ(bridge.GetMinHeight(), 0.0f);
}

TEST_F(WalkSurfaceTest, SaveThenLoadGivesTheSameNet) {
  GeomObject* hole = Ground(walkfixture::Grounds()[2]);
  WalkSurface saved;
  // Saving fails while nothing has been generated.
  EXPECT_FALSE(saved.Save("UnitSurface.bin"));
  ASSERT_TRUE(saved.Generate(hole, 20, 20));
  ASSERT_TRUE(saved.Save("UnitSurface.bin"));
  const std::string bytes = ReadFile("UnitSurface.bin");
  // The file is a 52-byte header plus one 20-byte record per node in the list.
  EXPECT_EQ(bytes.size(), 52u + 20u * saved.m_Net.m_Nodes.size());
  // Records run column by column.
  int32_t second[2];
  // Offset 72 is 52 + 20, the start of the second record. Its first two int32 values are row 1 and
  // column 0, so the row comes first in a record.
  std::memcpy(second, bytes.data() + 72, 8);
  EXPECT_EQ(second[0], 1);
  EXPECT_EQ(second[1], 0);
  WalkSurface loaded;
  ASSERT_TRUE(loaded.Load("UnitSurface.bin", hole));
  EXPECT_EQ(loaded.m_pObject, hole);
  // Tolerance 0: loaded heights must match the saved ones bit for bit.
  ExpectEqualNets(loaded.m_Net, saved.m_Net, 0.0f, "loaded");
}

TEST_F(WalkSurfaceTest, CacheAndQueryEdges) {
  GeomObject* plane = Ground(walkfixture::Grounds()[0]);
  WalkSurface generated;
  ASSERT_TRUE(generated.Generate(plane, 4, 4));
  ASSERT_TRUE(generated.Save("UnitSurface.bin"));
  const std::string cache = ReadFile("UnitSurface.bin");
  // 4 x 4 cells give 5 x 5 = 25 nodes, so the file is 52 + 500 = 552 bytes.
  ASSERT_EQ(cache.size(), 52u + 25u * 20u);

  // The cases share the plane and its cache bytes. Each runs under its own SCOPED_TRACE, so a
  // failure names its case.
  struct Case {
    const char* name;
    std::function<void()> check;
  } cases[] = {
      {"a header alone loads a net without nodes",
       [&] {
         // The header alone still loads and leaves the surface initialised, but with no nodes.
         // Height queries fail and the random draw gives null.
         Write("Header.bin", cache.substr(0, 52));
         WalkSurface s;
         ASSERT_TRUE(s.Load("Header.bin", plane));
         EXPECT_TRUE(s.IsInitialized());
         D3DXVECTOR3 p(1, 1, 1);
         EXPECT_FALSE(s.GetSurfacePosition(&p, 1.0f, 1.0f));
         EXPECT_EQ(s.m_Net.GetRandomNode(), nullptr);
       }},
      {"the record ending at the end of the file loads",
       [&] {
         WalkSurface whole, cut;
         ASSERT_TRUE(whole.Load("UnitSurface.bin", plane));
         EXPECT_EQ(whole.m_Net.m_Nodes.size(), 25u);
         // Cutting one byte leaves the last record incomplete. Only the 24 whole records load, so
         // a record counts only when all 20 bytes are present.
         Write("Cut.bin", cache.substr(0, cache.size() - 1));
         ASSERT_TRUE(cut.Load("Cut.bin", plane));
         EXPECT_EQ(cut.m_Net.m_Nodes.size(), 24u);
       }},
      {"a moved vertex changes the signature; multi-mesh objects share theirs",
       [&] {
         walkfixture::Ground moved = walkfixture::Grounds()[0];
         // Index 5 is the z of the second vertex, since each vertex has three floats. Lifting it
         // to 0.5 changes the signature, so the plane's cache is refused and a warning is logged.
         moved.meshes[0].positions[5] = 0.5f;
         LogMark mark;
         WalkSurface s;
         EXPECT_FALSE(s.Load("UnitSurface.bin", Ground(moved)));
         EXPECT_FALSE(s.IsInitialized());
         EXPECT_NE(mark.Since().find("Warning trying to load surface, while object (to generate surface from) is "
                                     "different from hashed. \n"),
                   std::string::npos);
         // The two-mesh ground's signature has zero in its first three words. A cache saved from
         // it therefore loads onto an unrelated object made of two boxes. With no object, word 0
         // is kStartX.
         GeomObject* two = Ground(walkfixture::Grounds()[5]);
         GeomObject* other = AddGeom("Other", nullptr, {sf::Box(1.0f, "Bark"), sf::Box(3.0f, "Bark")});
         WalkSurface a, b;
         ASSERT_TRUE(a.Generate(two, 4, 4));
         ASSERT_TRUE(a.Save("Two.bin"));
         EXPECT_TRUE(b.Load("Two.bin", other));
         const SurfaceSignature zero = SurfaceSignature::Of(two);
         EXPECT_EQ(zero.words[0] | zero.words[1] | zero.words[2], 0u);
         EXPECT_EQ(SurfaceSignature::Of(nullptr).words[0], SurfaceSignature::kStartX);
       }},
      {"no cells: initialised without nodes",
       [&] {
         // A zero or negative column count still counts as success. The surface ends up
         // initialised with an empty grid.
         for (int cells : {0, -3}) {
           WalkSurface s;
           EXPECT_TRUE(s.Generate(plane, cells, 4));
           EXPECT_TRUE(s.IsInitialized());
           EXPECT_TRUE(s.m_Net.m_Grid.empty());
           EXPECT_EQ(s.m_Net.m_Nodes.size(), 0u);
         }
       }},
      {"a hole: no diagonal past it, dearer links beside it",
       [&] {
         WalkSurface s;
         HandSurface(s, 3, 3, [](int r, int c) { return r == 1 && c == 2 ? NAN : 0.0f; });
         const NetNode* centre = s.GetNode(1, 1);
         // up, down, left, then the two left diagonals only
         ASSERT_EQ(centre->links.size(), 5u);
         EXPECT_EQ(centre->links[3].target, s.GetNode(0, 0));
         EXPECT_EQ(centre->links[4].target, s.GetNode(2, 0));
         EXPECT_EQ(s.GetNode(0, 2)->links.size(), 1u);  // (0, 1) only
         // 8 = 9 - 1 prices the link into (0, 2), which has one link. 4 = 9 - 5 prices a link into
         // a node with five links.
         EXPECT_EQ(s.GetNode(0, 1)->links[0].cost, 8.0f);
         EXPECT_EQ(s.GetNode(0, 1)->links[1].cost, 4.0f);
       }},
      {"full net: cost 1 into inner nodes, 6 into corners",
       [&] {
         WalkSurface s;
         // In a 4 x 4 node net the corners have 3 links, the edges 5 and the four inner nodes 8.
         // From (1, 1) that gives cost 6 into the corner (0, 0), 1 into inner nodes and 4 into
         // edge nodes.
         HandSurface(s, 4, 4);
         EXPECT_EQ(s.GetNode(0, 0)->links.size(), 3u);
         for (const NetLink& link : s.GetNode(1, 1)->links) {
           const float expected = link.target == s.GetNode(0, 0) ? 6.0f : link.target->links.size() == 8 ? 1.0f : 4.0f;
           EXPECT_EQ(link.cost, expected);
         }
       }},
      {"the last node row and column have no cell",
       [&] {
         // Nodes sit at 0 to 3. x = 3 or y = 3 lies on the last node column or row, which starts
         // no cell, so the query fails. 2.99 is still inside the last cell.
         WalkSurface s;
         HandSurface(s, 4, 4);
         D3DXVECTOR3 p(0, 0, 0);
         EXPECT_FALSE(s.GetSurfacePosition(&p, 3.0f, 1.0f));
         EXPECT_FALSE(s.GetSurfacePosition(&p, 1.0f, 3.0f));
         EXPECT_TRUE(s.GetSurfacePosition(&p, 2.99f, 2.99f));
       }},
      {"a cell splits along A-C; a point below the origin extrapolates the first cell",
       [&] {
         // Cell (0, 0): A, B, C lie on z = x, A, D, C on z = y.
         WalkSurface s;
         // Node (r, c) stands at x = c, y = r. Its height is c, except slot (1, 0), which gets 1.
         // So A(0,0) = 0 and B(1,0), C(1,1), D(0,1) are all 1.
         HandSurface(s, 3, 3, [](int r, int c) { return r == 1 && c == 0 ? 1.0f : static_cast<float>(c); });
         D3DXVECTOR3 p(0, 0, 0);
         ASSERT_TRUE(s.GetSurfacePosition(&p, 0.75f, 0.25f));
         // (0.75, 0.25) lies on B's side of A-C, where z = x = 0.75.
         EXPECT_FLOAT_EQ(p.z, 0.75f);
         ASSERT_TRUE(s.GetSurfacePosition(&p, 0.25f, 0.75f));
         // (0.25, 0.75) lies on D's side of A-C, where z = y = 0.75.
         EXPECT_FLOAT_EQ(p.z, 0.75f);
         ASSERT_TRUE(s.GetSurfacePosition(&p, 0.5f, 0.5f));
         // On the diagonal both planes agree: 0.5.
         EXPECT_FLOAT_EQ(p.z, 0.5f);
         // The expected -0.5 is the plane z = x through A, B and C continued to x = -0.5. The
         // queried x and y come back unchanged.
         ASSERT_TRUE(s.GetSurfacePosition(&p, -0.5f, 0.25f));
         EXPECT_FLOAT_EQ(p.z, -0.5f);
         EXPECT_EQ(p.x, -0.5f);
         EXPECT_EQ(p.y, 0.25f);
       }},
      {"a hole answers the first neighbour in the fixed order",
       [&] {
         WalkSurface s;
         HandSurface(s, 4, 4, [](int r, int c) { return (r == 1 || r == 2) && c == 1 ? NAN : 0.0f; });
         // At (1.9, 1.1) slot (1, 1) and (2, 1) are holes; (2, 2) is next, though (1, 2) is nearer.
         EXPECT_EQ(s.GetNodeAt(1.9f, 1.1f), s.GetNode(2, 2));
         // A point in a cell whose nearest corner exists gets that corner.
         EXPECT_EQ(s.GetNodeAt(0.1f, 0.1f), s.GetNode(0, 0));
         // Far outside the net there is no node.
         EXPECT_EQ(s.GetNodeAt(50.0f, 50.0f), nullptr);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.check();
  }
}

TEST_F(WalkSurfaceTest, DamagedCachesLogAndGenerateOrLoadAsWritten) {
  WalkSurface source;
  // The good cache: 4 x 4 cells, so 25 nodes, each at z 0 on this ground.
  ASSERT_TRUE(source.Generate(surface_, 4, 4));
  ASSERT_TRUE(source.Save("Good.bin"));
  const std::string good = ReadFile("Good.bin");
  // Returns a copy of the bytes with 4 bytes at `at` replaced by the raw bytes of *value.
  auto put = [](std::string bytes, size_t at, const void* value) {
    bytes.replace(at, 4, static_cast<const char*>(value), 4);
    return bytes;
  };
  const int32_t minusOne = -1, million = 1000000;
  const float nan = std::numeric_limits<float>::quiet_NaN(), seven = 7.0f;
  // A record for row 5000, column 0 points far outside the 5 x 5 net. When it is appended it must
  // change neither the node count nor slot (0, 0).
  const int32_t farRow[2] = {5000, 0};
  std::string farRecord = good.substr(52, 20);
  farRecord.replace(0, 8, reinterpret_cast<const char*>(farRow), 8);
  // A copy of the first record, slot (0, 0), with the float at offset 16 set to 7. When it is
  // appended it overwrites that slot's z, which firstZ checks, and the count stays 25.
  const std::string duplicate = put(good.substr(52, 20), 16, &seven);

  // Header offsets used by the cases: format at 0, version at 4, the width float at 20, the column
  // count at 44.
  struct Case {
    const char* name;
    std::string bytes;
    const char* line;  // logged before generating; null: the cache loads
    size_t nodes;
    float firstZ;
  } cases[] = {
      {"empty", "", "Error while loading surface, bad surface file size. \n", 25, 0.0f},
      {"51 bytes", good.substr(0, 51), "Error while loading surface, bad surface file size. \n", 25, 0.0f},
      {"format 1000000", put(good, 0, &million), "Error while loading surface, bad surface format. \n", 25, 0.0f},
      {"version -1", put(good, 4, &minusOne), "Error while loading surface, bad surface file header version. \n", 25,
       0.0f},
      {"columns -1", put(good, 44, &minusOne), "Error while loading surface, bad surface dimensions. \n", 25, 0.0f},
      {"columns 1000000", put(good, 44, &million), "Error while loading surface, bad surface dimensions. \n", 25, 0.0f},
      {"width NaN", put(good, 20, &nan), "Error while loading surface, bad surface dimensions. \n", 25, 0.0f},
      {"as saved", good, nullptr, 25, 0.0f},
      {"a record at row 5000", good + farRecord, nullptr, 25, 0.0f},
      {"a duplicate record", good + duplicate, nullptr, 25, 7.0f},
      {"7 trailing bytes", good + "1234567", nullptr, 25, 0.0f},
  };
  for (const Case& c : cases) {
    // Each case writes the cache and then starts the controller asking to load a 4 x 4 surface. A
    // refused cache falls back to generation, which also gives 25 nodes at z 0.
    Write("UnitSurface.bin", c.bytes);
    LogMark mark;
    ASSERT_TRUE(Start(std::string(kQuietUnits) +
                      "UnitSurface = 'Walk_surface_01' LoadSurface = true WidthCells = 4 HeightCells = 4\r\n"))
        << c.name;
    const std::string log = mark.Since();
    const WalkSurface* surface = controller_->GetWalkSurface();
    EXPECT_TRUE(surface->IsInitialized()) << c.name;
    // Generation must happen exactly when a refusal line is expected. Caches that load must not be
    // regenerated.
    const bool generated = log.find("Generating surface UnitSurface.bin at UnitController::InitRegularNet.\n") !=
                           std::string::npos;
    EXPECT_EQ(generated, c.line != nullptr) << c.name;
    if (c.line) {
      EXPECT_NE(log.find(c.line), std::string::npos) << c.name;
    }
    EXPECT_EQ(surface->m_Net.m_Nodes.size(), c.nodes) << c.name;
    EXPECT_EQ(surface->m_Net.GetNode(0, 0)->z, c.firstZ) << c.name;
  }
}

TEST_F(WalkSurfaceTest, HostileNumbersGetTheMissingAnswers) {
  WalkSurface s;
  // A flat 5 x 5 node net 1 m apart. Each bad value is tried as x and then as y.
  HandSurface(s, 5, 5);
  const float inf = std::numeric_limits<float>::infinity();
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), inf, -inf, 1e30f, -1e30f}) {
    SCOPED_TRACE(bad);
    for (const D3DXVECTOR3& p : {D3DXVECTOR3(bad, 1, 0), D3DXVECTOR3(1, bad, 0)}) {
      D3DXVECTOR3 out(9, 9, 9);
      EXPECT_FALSE(s.GetSurfacePosition(&out, p.x, p.y));
      // A failed query leaves the output vector untouched.
      EXPECT_EQ(out, D3DXVECTOR3(9, 9, 9));
      out = p;
      EXPECT_FALSE(s.PlaceOnSurface(&out, p.x, p.y));
      EXPECT_EQ(s.GetNodeAt(p.x, p.y), nullptr);
      EXPECT_FALSE(s.m_Net.IsWalkable(p));
      EXPECT_EQ(s.GetRandomNodeInRing(p, 0.0f, 2.0f), nullptr);
      std::vector<NetNode*> path;
      // The nearest-node, start-node and path checks run only for NaN and the infinities. For
      // ±1e30 the loop skips them.
      if (std::isfinite(bad)) continue;
      EXPECT_EQ(s.m_Net.GetNearestNode(p), nullptr);
      EXPECT_EQ(s.m_Net.GetStartNode(p, s.GetNode(2, 2)), nullptr);
      EXPECT_FALSE(s.FindPathFromPoint(p, s.GetNode(2, 2), path, true));
    }
    if (!std::isfinite(bad)) {
      // A non-finite outer ring radius also gives no node.
      EXPECT_EQ(s.GetRandomNodeInRing(D3DXVECTOR3(1, 1, 0), 0.0f, bad), nullptr);
    }
  }
  // An empty net's cell sizes are not numbers either.
  WalkSurface empty;
  ASSERT_TRUE(empty.Generate(surface_, 0, 0));
  D3DXVECTOR3 p(1, 1, 1);
  EXPECT_FALSE(empty.GetSurfacePosition(&p, 1, 1));
  EXPECT_EQ(empty.GetNodeAt(1, 1), nullptr);
  EXPECT_EQ(empty.m_Net.GetNearestNode(p), nullptr);

  LogMark mark;
  const std::string surfaceLine = std::string(kQuietUnits) + "UnitSurface = 'Walk_surface_01' ";
  // 5000 columns are refused with a log, and the walk surface stays uninitialised.
  ASSERT_TRUE(Start(surfaceLine + "WidthCells = 5000 HeightCells = 10\r\n"));
  EXPECT_NE(mark.Since().find("Error while generating surface, bad dimensions 5000 x 10.\n"), std::string::npos);
  EXPECT_FALSE(controller_->GetWalkSurface()->IsInitialized());
  // Huge counts clamp before the conversion; a NaN count is not set, so the cell size decides.
  LogMark huge;
  // 16777216 is 2^24, the value the huge count is clamped to before it becomes an integer.
  ASSERT_TRUE(Start(surfaceLine + "WidthCells = 1e300 HeightCells = 4\r\n"));
  EXPECT_NE(huge.Since().find("Error while generating surface, bad dimensions 16777216 x 4.\n"), std::string::npos);
  EXPECT_FALSE(controller_->GetWalkSurface()->IsInitialized());
  ASSERT_TRUE(Start(surfaceLine + "WidthCells = 0/0 HeightCells = 4\r\n"));
  EXPECT_EQ(controller_->GetWalkSurface()->m_Net.GetCols(), 20);
}

TEST_F(WalkSurfaceTest, RandomNodesDrawOnce) {
  WalkSurface s;
  // The seed before HandSurface fixes the one draw that fills the list.
  srand(1);
  HandSurface(s, 4, 4);  // fills the list with one draw
  srand(1);
  // Reseeding repeats that draw, so GetRandomNode picks the same slot. The 4 x 4 net has 16 nodes,
  // so the draw is taken modulo 16.
  EXPECT_EQ(s.GetRandomNode(), s.m_Net.m_Nodes[41 % 16]);
  WalkSurface none;
  // A surface never generated or loaded has no node to draw.
  EXPECT_EQ(none.GetRandomNode(), nullptr);

  // Start-up with a surface: the net's draw comes before the scripts' seed.
  srand(1);
  ASSERT_TRUE(Start(std::string(kQuietUnits) + "UnitSurface = 'Walk_surface_01' WidthCells = 3 HeightCells = 3\r\n"));
  EXPECT_EQ(rand(), 6334);
}

TEST_F(WalkSurfaceTest, DebugViewWritesWavesAndMarksWhereTheNodesShow) {
  WalkSurface s;
  // A 3 x 3 net 0.5 apart, all at z 0.5. Node (0, 1) gets a mark, and FindPath runs once before
  // drawing.
  HandSurface(s, 3, 3, [](int, int) { return 0.5f; }, 0.5f);
  s.GetNode(0, 1)->mark = 1.0f;
  std::vector<NetNode*> path;
  ASSERT_TRUE(s.FindPath(s.GetNode(0, 0), s.GetNode(2, 2), path, false));
  // Identity transforms: x 0, 0.5, 1 map to pixels 320, 480, 640 (outside); y 0, 0.5, 1 to 240, 120, 0.
  CDeviceStateManager* cache = CDeviceStateManager::Instance();
  // With identity view and projection, pixel positions follow directly from the nodes' x and y.
  D3DXMatrixIdentity(&cache->GetTransform(D3DTS_VIEW));
  D3DXMatrixIdentity(&cache->GetTransform(D3DTS_PROJECTION));
  CDebugInfo* debug = CDebugInfo::GetInstance();
  // Clearing first makes the list hold only this draw's texts. The Clear at the end leaves the
  // queue empty for later tests.
  debug->Clear();
  s.DebugDraw(debug, true, true);
  std::vector<std::string> texts;
  for (const QueuedText& text : debug->GetQueuedText().GetQueued()) {
    texts.push_back(FormatString("%s@%g,%g", text.text.c_str(), text.x, text.y));
    // Every queued text is red.
    EXPECT_EQ(text.color, D3DXVECTOR4(1, 0, 0, 1));
  }
  // (The text queue keeps pixel centres.)
  EXPECT_EQ(texts, (std::vector<std::string>{"-1@320.5,240.5", "0@320.5,240.5", "1@480.5,240.5",
                                             "1065353216@480.5,240.5", "1@320.5,120.5", "0@320.5,120.5",
                                             "1@480.5,120.5", "0@480.5,120.5", "2@320.5,0.5", "0@320.5,0.5",
                                             "2@480.5,0.5", "0@480.5,0.5"}));
  debug->Clear();
}

}  // namespace
