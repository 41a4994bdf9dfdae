// Node nets built by hand: the breadth-first search, its backtracking and thinning, start and nearest
// nodes, random nodes in a band, reachability, smoothing and the named node sets.
#include "walk_surface_fixtures.h"

#include "engine/scripting/RegularNet.h"
#include "support/log_mark.h"

#include <gtest/gtest.h>

#include <crtrand.h>

#include <cmath>
#include <functional>
#include <utility>
#include <vector>

using testlog::LogMark;

namespace {

typedef std::vector<std::pair<int, int>> Slots;

// No node where hole(r, c).
void Build(RegularNet& net, int nodeColumns, int nodeRows, const std::function<bool(int, int)>& hole = nullptr) {
  walkfixture::HandNet(net, nodeColumns, nodeRows,
                       [&](int r, int c) { return hole && hole(r, c) ? std::nanf("") : 0.0f; });
}

Slots SlotsOf(const RegularNet& net, const std::vector<NetNode*>& path) {
  Slots slots;
  for (const NetNode* node : path) {
    slots.emplace_back(static_cast<int>(std::lround(node->y / net.m_fCellHeight)),
                       static_cast<int>(std::lround(node->x / net.m_fCellWidth)));
  }
  return slots;
}

TEST(NodeNet, SearchTable) {
  struct Case {
    const char* name;
    int columns, rows;
    std::function<bool(int, int)> hole;
    std::pair<int, int> start, goal;
    bool smooth;
    bool found;
    Slots path;
  } cases[] = {
      {"neighbours", 4, 4, nullptr, {1, 1}, {1, 2}, false, true, {{1, 1}, {1, 2}}},
      {"neighbours, smoothed", 4, 4, nullptr, {1, 1}, {2, 2}, true, true, {{1, 1}, {2, 2}}},
      {"start is goal", 4, 4, nullptr, {1, 1}, {1, 1}, false, false, {}},
      {"island", 5, 5, [](int, int c) { return c == 2; }, {0, 0}, {0, 4}, false, false, {}},
      // Around a hole: the equal routes tie at cost 7 and the earlier link (up) wins.
      {"tie", 3, 3, [](int r, int c) { return r == 1 && c == 1; }, {0, 0}, {2, 2}, false, true,
       {{0, 0}, {0, 1}, {0, 2}, {1, 2}, {2, 2}}},
      // With a fourth row the left side offers cheaper nodes (5 links against 2).
      {"cheaper", 3, 4, [](int r, int c) { return r == 1 && c == 1; }, {0, 0}, {2, 2}, false, true,
       {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}}},
      // Thinning a straight run keeps every other node; so does a diagonal one.
      {"straight run", 9, 2, nullptr, {0, 0}, {0, 8}, true, true, {{0, 0}, {0, 2}, {0, 4}, {0, 6}, {0, 8}}},
      {"straight run, odd end", 8, 2, nullptr, {0, 0}, {0, 7}, true, true, {{0, 0}, {0, 2}, {0, 4}, {0, 6}, {0, 7}}},
      {"diagonal run", 9, 9, nullptr, {0, 0}, {8, 8}, true, true, {{0, 0}, {2, 2}, {4, 4}, {6, 6}, {8, 8}}},
      {"diagonal run, unthinned", 4, 4, nullptr, {0, 0}, {3, 3}, false, true, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegularNet net;
    Build(net, c.columns, c.rows, c.hole);
    std::vector<NetNode*> path;
    NetNode* start = net.GetNode(c.start.first, c.start.second);
    NetNode* goal = net.GetNode(c.goal.first, c.goal.second);
    EXPECT_EQ(net.FindPath(start, goal, path, c.smooth), c.found);
    EXPECT_EQ(SlotsOf(net, path), c.path);
    EXPECT_EQ(net.m_bFound, c.found);
    EXPECT_TRUE(net.m_pFront->empty() || !c.found);
  }
  RegularNet net;
  Build(net, 3, 3);
  std::vector<NetNode*> path;
  EXPECT_FALSE(net.FindPath(nullptr, net.GetNode(0, 0), path, false));
  // The waves of the last search stay: the start is -1, its neighbours 1.
  ASSERT_TRUE(net.FindPath(net.GetNode(0, 0), net.GetNode(2, 2), path, false));
  EXPECT_EQ(net.GetNode(0, 0)->wave, -1);
  EXPECT_EQ(net.GetNode(1, 1)->wave, 1);
}

TEST(NodeNet, StartAndNearestNodes) {
  RegularNet net;
  Build(net, 5, 5, [](int r, int c) { return r == 2 && c == 2; });
  NetNode* goal = net.GetNode(0, 4);
  // On a node: that node, even pointing away from the goal.
  EXPECT_EQ(net.GetStartNode(D3DXVECTOR3(1, 1, 0), net.GetNode(4, 0)), net.GetNode(1, 1));
  // The corner best aligned with the goal.
  EXPECT_EQ(net.GetStartNode(D3DXVECTOR3(1.5f, 1.5f, 0), goal), net.GetNode(1, 2));
  // Equal cosines (0 for (2, 3) and (3, 2) in the cell of the hole) go to the later corner.
  EXPECT_EQ(net.GetStartNode(D3DXVECTOR3(2.5f, 2.5f, 0), net.GetNode(0, 0)), net.GetNode(3, 2));
  // The one corner left points away: the nearest node instead, the ring's first.
  RegularNet holes;
  Build(holes, 5, 5, [](int r, int c) { return (r == 2 && c == 2) || (r == 2 && c == 3) || (r == 3 && c == 2); });
  EXPECT_EQ(holes.GetStartNode(D3DXVECTOR3(2.5f, 2.5f, 0), holes.GetNode(0, 0)), holes.GetNode(1, 1));
  NetNode* far = net.GetNode(4, 4);
  EXPECT_EQ(net.GetStartNode(D3DXVECTOR3(4, 4, 0), far), nullptr);  // the point is the goal

  std::vector<NetNode*> path;
  EXPECT_TRUE(net.FindPathFromPoint(D3DXVECTOR3(3.6f, 3.6f, 0), far, path, false));
  EXPECT_EQ(path, std::vector<NetNode*>{far});
  path.clear();
  EXPECT_TRUE(net.FindPathFromPoint(D3DXVECTOR3(0.2f, 0.2f, 0), far, path, true));
  EXPECT_EQ(path.front(), net.GetNode(1, 1));
  EXPECT_EQ(path.back(), far);

  struct Case {
    D3DXVECTOR3 point;
    std::pair<int, int> slot;
  } nearest[] = {
      {{1.2f, 1.7f, 0}, {1, 1}},    // own slot
      {{2.5f, 2.5f, 0}, {1, 1}},    // own slot a hole: the ring's first node, not the nearest
      {{-0.5f, 1.5f, 0}, {1, 0}},   // half a cell outside truncates toward zero into column 0
      {{4.0f, 4.0f, 0}, {4, 4}},    // the last node row and column count as outside with m = 0
      {{40.0f, 3.1f, 0}, {3, 4}},   // far outside: the scan of every node
      {{-40.0f, 2.0f, 0}, {2, 0}},
  };
  for (const Case& c : nearest) {
    SCOPED_TRACE(c.point.x);
    EXPECT_EQ(net.GetNearestNode(c.point), net.GetNode(c.slot.first, c.slot.second));
  }
  RegularNet empty;
  EXPECT_EQ(empty.GetNearestNode(D3DXVECTOR3(0, 0, 0)), nullptr);
}

TEST(NodeNet, RandomNodesInABand) {
  RegularNet net;
  Build(net, 5, 5);
  const D3DXVECTOR3 centre(2.2f, 2.2f, 0);
  EXPECT_EQ(net.GetRandomNodeInRing(centre, 3.0f, 2.0f), nullptr);
  EXPECT_EQ(net.GetRandomNodeInRing(centre, 10.0f, 20.0f), nullptr);
  // Minimum 0 and maximum 0: the point's own slot alone.
  EXPECT_EQ(net.GetRandomNodeInRing(centre, 0.0f, 0.0f), net.GetNode(2, 2));
  // Distance exactly 1: the four side neighbours, visited column by column: (2,1), (1,2), (3,2), (2,3).
  const std::pair<int, int> order[] = {{2, 1}, {1, 2}, {3, 2}, {2, 3}};
  srand(1);
  EXPECT_EQ(net.GetRandomNodeInRing(centre, 1.0f, 1.0f), net.GetNode(order[41 % 4].first, order[41 % 4].second));
  // The box is clipped at the grid's edges.
  srand(1);
  NetNode* corner = net.GetRandomNodeInRing(D3DXVECTOR3(0, 0, 0), 4.0f, 4.0f);
  ASSERT_NE(corner, nullptr);
  EXPECT_TRUE((corner == net.GetNode(0, 4)) || (corner == net.GetNode(4, 0)));
}

TEST(NodeNet, ReachabilityAndSmoothing) {
  RegularNet empty;
  LogMark mark;
  EXPECT_FALSE(empty.AllNodeReachable());
  RegularNet whole, split;
  Build(whole, 4, 4, [](int r, int c) { return r == 1 && c < 3; });
  Build(split, 4, 4, [](int r, int) { return r == 1; });
  EXPECT_TRUE(whole.AllNodeReachable());
  EXPECT_FALSE(split.AllNodeReachable());
  const std::string log = mark.Since();
  EXPECT_NE(log.find("Error at RegularNet::AllNodeReachable nodes list is empty.\n"), std::string::npos);
  EXPECT_NE(log.find("Warning not all nodes are reachable.\n"), std::string::npos);

  // On open ground the straight line needs no corner; around a hole corners stay.
  RegularNet open;
  Build(open, 9, 9);
  std::vector<NetNode*> path;
  ASSERT_TRUE(open.FindPath(open.GetNode(0, 0), open.GetNode(8, 5), path, false));
  open.SmoothPath(path);
  EXPECT_EQ(SlotsOf(open, path), (Slots{{0, 0}, {8, 5}}));
  RegularNet walled;
  Build(walled, 9, 9, [](int r, int c) { return c == 4 && r < 7; });
  path.clear();
  ASSERT_TRUE(walled.FindPath(walled.GetNode(0, 0), walled.GetNode(0, 8), path, false));
  const size_t before = path.size();
  walled.SmoothPath(path);
  EXPECT_LT(path.size(), before);
  EXPECT_GT(path.size(), 2u);
  for (size_t i = 1; i < path.size(); ++i) {
    // No kept segment crosses the wall's cells.
    const D3DXVECTOR3 a = path[i - 1]->GetPosition(), b = path[i]->GetPosition();
    for (int s = 0; s <= 20; ++s) {
      const D3DXVECTOR3 p = a + (b - a) * (static_cast<float>(s) / 20.0f);
      EXPECT_FALSE(p.x > 3.0f && p.x < 5.0f && p.y < 6.0f) << p.x << "," << p.y;
    }
  }
  std::vector<NetNode*> two{open.GetNode(0, 0), open.GetNode(5, 5)};
  open.SmoothPath(two);
  EXPECT_EQ(two.size(), 2u);
}

TEST(NodeNet, Collections) {
  RegularNet net;
  Build(net, 3, 3);
  EXPECT_EQ(net.GetCollection("A"), nullptr);
  EXPECT_EQ(net.GetRandomCollectionNode("A"), nullptr);
  net.AddNodesToCollection("A", D3DXVECTOR3(1, 1, 0), 0.0f);
  net.AddNodesToCollection("A", D3DXVECTOR3(1, 1, 0), 0.0f);
  ASSERT_NE(net.GetCollection("A"), nullptr);
  EXPECT_EQ(net.GetCollection("A")->GetNodes(), (std::vector<NetNode*>{net.GetNode(1, 1), net.GetNode(1, 1)}));
  EXPECT_EQ(net.GetCollection("a"), nullptr);
  net.AddNodesToCollection("B", D3DXVECTOR3(0, 0, 0), 1.0f);
  EXPECT_EQ(net.GetCollection("B")->GetNodes(),
            (std::vector<NetNode*>{net.GetNode(0, 0), net.GetNode(0, 1), net.GetNode(1, 0)}));
  net.AddNodeToCollection("C", net.GetNode(2, 2));
  LogMark mark;
  net.AddNodesToCollection("D", static_cast<GeomObject*>(nullptr));
  EXPECT_NE(mark.Since().find("NodeCollection::AddNodes(GeomObject* _pAreaBoundingBox) not implemented. \n"),
            std::string::npos);
  ASSERT_NE(net.GetCollection("D"), nullptr);
  EXPECT_TRUE(net.GetCollection("D")->GetNodes().empty());
  srand(1);
  EXPECT_EQ(net.GetRandomCollectionNode("B"), net.GetCollection("B")->GetNodes()[41 % 3]);
  EXPECT_EQ(net.GetCollection("C")->GetName(), "C");
  net.ClearCollections();
  EXPECT_TRUE(net.m_Collections.empty());

  // Node accessors guard their indices.
  NetNode* node = net.GetNode(0, 0);
  EXPECT_EQ(node->GetLink(99).target, nullptr);
  EXPECT_EQ(node->GetLink(99).cost, 0.0f);
  node->SetLinkCost(99, 5.0f);
  node->SetLinkCost(0, 5.0f);
  EXPECT_EQ(node->GetLink(0).cost, 5.0f);
  const size_t links = node->GetLinkCount();
  node->AddLink(nullptr);
  EXPECT_EQ(node->GetLinkCount(), links);
  net.DeleteNode(-1, 0);
  net.DeleteNode(0, 7);
  net.DeleteNode(2, 2);
  EXPECT_EQ(net.GetNode(2, 2), nullptr);
}

}  // namespace
