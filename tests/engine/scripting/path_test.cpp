// Paths: evaluation of the four kinds, the builders over a hand-made surface, copies and the debug
// picture's lines.
#include "walk_surface_fixtures.h"

#include "engine/debug/DebugInfo.h"
#include "engine/scene/Object.h"
#include "engine/scripting/Path.h"
#include "support/log_mark.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

using testlog::LogMark;
using walkfixture::HandSurface;

namespace {

// Compares component by component rather than with D3DX equality, so rounding within the tolerance
// passes, and labels each failure with what was compared.
void ExpectNear(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float tolerance, const char* what) {
  EXPECT_NEAR(a.x, b.x, tolerance) << what;
  EXPECT_NEAR(a.y, b.y, tolerance) << what;
  EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

TEST(Path, EvaluationByKind) {
  CPath polyline;
  // Legs of 3 and 4 make a polyline 7 long, which the rows below split: distance 5 is 2 into the
  // second leg, giving (3,2,0).
  ASSERT_TRUE(polyline.BuildCustomPathPolyline({{0, 0, 0}, {3, 0, 0}, {3, 4, 0}}));
  CPath line, point, arc, none;
  line.BuildLine(D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(10, 0, 1));
  // Equal ends give a line of zero length, which the table expects to fail at distance 0 and leave
  // a zero direction.
  point.BuildLine(D3DXVECTOR3(2, 2, 2), D3DXVECTOR3(2, 2, 2));
  // Starts at angle 0 around the origin and sweeps π; with direction 1 the sweep runs clockwise,
  // so a quarter of the way round lands below the x axis.
  ASSERT_TRUE(arc.BuildArc(D3DXVECTOR3(2, 0, 0), D3DXVECTOR3(0, 0, 0), 1, static_cast<float>(D3DX_PI)));
  arc.m_fArcRadius = 2.0f;  // a round radius, so that t = d / R is exact
  // With radius 2 and a sweep of π the arc is 2π long, and a distance d maps to an angle of d / 2.
  EXPECT_FLOAT_EQ(arc.GetLength(), 2.0f * static_cast<float>(D3DX_PI));

  // Each row gives a path, whether it loops, the distance passed in, the expected return, the
  // position and direction afterwards and the distance the call leaves behind.
  struct Case {
    const char* name;
    CPath* path;
    bool loop;
    float distance;
    bool result;
    D3DXVECTOR3 position, direction;
    float written;  // the caller's distance afterwards
  } cases[] = {
      {"polyline inside", &polyline, false, 1.5f, true, {1.5f, 0, 0}, {1, 0, 0}, 1.5f},
      {"polyline second segment", &polyline, false, 5.0f, true, {3, 2, 0}, {0, 1, 0}, 5.0f},
      {"polyline at its length", &polyline, false, 7.0f, true, {3, 4, 0}, {0, 1, 0}, 7.0f},
      {"polyline beyond", &polyline, false, 7.5f, false, {3, 4, 0}, {0, 1, 0}, 7.5f},
      {"polyline backwards", &polyline, false, -1.0f, true, {-1, 0, 0}, {1, 0, 0}, -1.0f},
      {"polyline looping", &polyline, true, 10.5f, true, {3, 0.5f, 0}, {0, 1, 0}, 3.5f},
      {"line inside", &line, false, 4.0f, true, {4, 0, 1}, {1, 0, 0}, 4.0f},
      {"line at its end", &line, false, 10.0f, false, {10, 0, 1}, {1, 0, 0}, 10.0f},
      {"line looping", &line, true, 25.0f, true, {5, 0, 1}, {1, 0, 0}, 5.0f},
      {"line of one point", &point, false, 0.0f, false, {2, 2, 2}, {0, 0, 0}, 0.0f},
      {"arc, clockwise", &arc, false, static_cast<float>(D3DX_PI) / 2.0f, true, {1.4142135f, -1.4142135f, 7},
       {-0.70710677f, -0.70710677f, 0}, static_cast<float>(D3DX_PI) / 2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Looping is set only for the row and cleared at its end, because the same path objects are
    // reused by later rows.
    c.path->SetLoop(c.loop);
    float d = c.distance;
    // The output starts at z 7 so the arc row can show that an arc keeps the caller's height: (√2,
    // −√2, 7) is angle −π/4 at radius 2 with z untouched.
    D3DXVECTOR3 out(9, 9, 7);
    // A looping path wraps the distance and writes it back: 10.5 on the 7-long polyline becomes
    // 3.5, which is 0.5 up the second leg; 25 on the 10-long line becomes 5.
    EXPECT_EQ(c.path->GetPosition(d, &out), c.result);
    ExpectNear(out, c.position, 1e-5f, "position");
    // The path also keeps the last position it computed, which must agree with what it returned.
    ExpectNear(c.path->m_vPosition, c.position, 1e-5f, "stored position");
    ExpectNear(c.path->GetDirection(), c.direction, 1e-5f, "direction");
    // Without looping the distance comes back unchanged even when the call fails or runs past an
    // end, as with 7.5 and −1.
    EXPECT_FLOAT_EQ(d, c.written);
    c.path->SetLoop(false);
  }
  // An arc at its full angle, and kind 0, write nothing.
  float end = 2.0f * static_cast<float>(D3DX_PI);
  D3DXVECTOR3 untouched(9, 9, 9);
  // 2π is the arc's whole length, where it fails and leaves the output alone; a path that was
  // never built fails the same way.
  EXPECT_FALSE(arc.GetPosition(end, &untouched));
  EXPECT_FALSE(none.GetPosition(end, &untouched));
  EXPECT_EQ(untouched, D3DXVECTOR3(9, 9, 9));
  // A NaN distance fails on both an arc and a polyline without writing the output.
  float nan = std::nanf("");
  EXPECT_FALSE(arc.GetPosition(nan, &untouched));
  EXPECT_FALSE(polyline.GetPosition(nan, &untouched));
  EXPECT_EQ(untouched, D3DXVECTOR3(9, 9, 9));

  // Counter-clockwise, and a start straight above the centre.
  CPath up;
  // A start on the centre has no angle and is refused.
  EXPECT_FALSE(up.BuildArc(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0), 2, 1.0f));
  // Only x and y set the angle: a start offset from the centre along z alone gives angle 0.
  ASSERT_TRUE(up.BuildArc(D3DXVECTOR3(0, 0, 5), D3DXVECTOR3(0, 0, 0), 2, 1.0f));
  EXPECT_EQ(up.m_fArcStartAngle, 0.0f);
  CPath left;
  // (−1,1) lies at 135°, which is 0.75π; the radius comes out 1.01 times its distance √2.
  ASSERT_TRUE(left.BuildArc(D3DXVECTOR3(-1, 1, 0), D3DXVECTOR3(0, 0, 0), 2, 1.0f));
  EXPECT_FLOAT_EQ(left.m_fArcStartAngle, 0.75f * static_cast<float>(D3DX_PI));
  EXPECT_FLOAT_EQ(left.m_fArcRadius, 1.01f * std::sqrt(2.0f));
}

TEST(Path, SurfaceSnapping) {
  WalkSurface surface;
  // A 5 × 5 grid whose height is half the column, so a point at x 2 sits at height 1.
  HandSurface(surface, 5, 5, [](int, int c) { return 0.5f * static_cast<float>(c); });
  CPath line;
  line.SetWalkSurface(&surface);
  // The line starts at z 10, so a snapped point shows the grid's height while one beyond the grid
  // keeps 10.
  line.BuildLine(D3DXVECTOR3(0, 1, 10), D3DXVECTOR3(8, 1, 10));
  float d = 2.0f;
  D3DXVECTOR3 p;
  EXPECT_TRUE(line.GetPosition(d, &p));
  ExpectNear(p, D3DXVECTOR3(2, 1, 1), 1e-5f, "on the surface");
  d = 6.0f;  // off the surface: the height stays
  EXPECT_TRUE(line.GetPosition(d, &p));
  ExpectNear(p, D3DXVECTOR3(6, 1, 10), 1e-5f, "off the surface");

  // An arc far from every node fails only while it snaps.
  CPath arc;
  arc.SetWalkSurface(&surface);
  // Centred at (20,20), far outside the grid, so snapping has no node to use.
  ASSERT_TRUE(arc.BuildArc(D3DXVECTOR3(22, 20, 0), D3DXVECTOR3(20, 20, 0), 1, 1.0f));
  d = 0.5f;
  D3DXVECTOR3 q(0, 0, 3);
  EXPECT_FALSE(arc.GetPosition(d, &q));
  // With snapping off the same call succeeds and leaves the caller's z of 3.
  arc.SetGetPositionFromSurface(false);
  EXPECT_TRUE(arc.GetPosition(d, &q));
  EXPECT_EQ(q.z, 3.0f);
  // On the surface the arc takes its height.
  ASSERT_TRUE(arc.BuildArc(D3DXVECTOR3(2, 1, 0), D3DXVECTOR3(2, 2, 0), 2, 1.0f));
  arc.SetGetPositionFromSurface(true);
  EXPECT_TRUE(arc.GetPosition(d, &q));
  EXPECT_NEAR(q.z, 0.5f * q.x, 1e-5f);
}

TEST(Path, BuildersOverTheSurface) {
  WalkSurface surface;
  // A 12 × 12 grid whose height is a tenth of the row.
  HandSurface(surface, 12, 12, [](int r, int) { return 0.1f * static_cast<float>(r); });
  CPath path;
  path.SetWalkSurface(&surface);
  const D3DXVECTOR3 from(0.3f, 0.3f, 0.0f);

  // Few nodes: a polyline from the start point through every node to the destination.
  ASSERT_TRUE(path.BuildPath(from, D3DXVECTOR3(3.2f, 0.4f, 0)));
  ASSERT_EQ(path.GetKind(), CPath::kPolyline);
  ASSERT_EQ(path.m_Polyline.size(), path.m_NodePath.size() + 2);
  EXPECT_EQ(path.m_Polyline.front().x, from.x);
  EXPECT_EQ(path.m_Polyline.back().x, 3.2f);
  EXPECT_EQ(path.m_Polyline.back().z, surface.GetNode(0, 3)->z);
  EXPECT_FALSE(path.GetLoop());

  // Six nodes or more: a curve from the start point to the destination at the goal's height.
  path.SetUseSmoothPath(false);
  // Reaching row 3, column 9 takes at least six nodes, so a curve is built with one corner per
  // node.
  ASSERT_TRUE(path.BuildPath(from, D3DXVECTOR3(9.4f, 3.2f, 0)));
  ASSERT_EQ(path.GetKind(), CPath::kSpline);
  ASSERT_GE(path.m_NodePath.size(), 6u);
  EXPECT_EQ(path.m_Spline.m_cornerPoints.size(), path.m_NodePath.size());
  D3DXVECTOR3 p;
  float d = 0.0f;
  // The curve begins at the start point itself, not at the first node.
  ASSERT_TRUE(path.GetPosition(d, &p));
  ExpectNear(p, from, 1e-4f, "curve start");
  // At its full length the curve ends at the destination's x and y with the height of node (3, 9).
  d = path.GetLength();
  ASSERT_TRUE(path.GetPosition(d, &p));
  ExpectNear(p, D3DXVECTOR3(9.4f, 3.2f, surface.GetNode(3, 9)->z), 1e-3f, "curve end");

  // Failures leave kind 0.
  EXPECT_FALSE(path.BuildPath(from, D3DXVECTOR3(90, 90, 0)));
  EXPECT_FALSE(path.BuildPath(D3DXVECTOR3(NAN, 0, 0), D3DXVECTOR3(5, 5, 0)));
  EXPECT_EQ(path.GetKind(), CPath::kNone);
  CPath loose;
  // A path with no walk surface set cannot search and fails.
  EXPECT_FALSE(loose.BuildPath(from, D3DXVECTOR3(5, 5, 0)));

  // From nodes: 5 or more give a curve through every node, fewer a polyline.
  EXPECT_FALSE(path.BuildPathFromNodes(surface.GetNode(1, 1), surface.GetNode(1, 1)));
  // Nodes (1,1) to (1,3) are three nodes, under five, so the result is a polyline of three points.
  ASSERT_TRUE(path.BuildPathFromNodes(surface.GetNode(1, 1), surface.GetNode(1, 3)));
  EXPECT_EQ(path.GetKind(), CPath::kPolyline);
  EXPECT_EQ(path.m_Polyline.size(), 3u);
  // Nine nodes from column 1 to 9 make a curve with one corner each.
  ASSERT_TRUE(path.BuildPathFromNodes(surface.GetNode(1, 1), surface.GetNode(1, 9)));
  EXPECT_EQ(path.GetKind(), CPath::kSpline);
  EXPECT_EQ(path.m_Spline.m_cornerPoints.size(), 9u);
  // From a free point to a node, the curve's last corner is exactly the goal node's position.
  ASSERT_TRUE(path.BuildPathFromPoint(from, surface.GetNode(8, 8)));
  EXPECT_EQ(path.GetKind(), CPath::kSpline);
  EXPECT_EQ(path.m_Spline.m_cornerPoints.back(), surface.GetNode(8, 8)->GetPosition());
  ASSERT_TRUE(path.BuildPathFromPoint(from, surface.GetNode(0, 2)));
  EXPECT_EQ(path.GetKind(), CPath::kPolyline);
  // A short route from a point holds the start point plus the nodes, one more than the node path.
  EXPECT_EQ(path.m_Polyline.size(), path.m_NodePath.size() + 1);

  // The surface's spline forward.
  CSpline spline;
  // Row 0, columns 0 to 4, gives five spline points, and the spline is left marked dirty.
  ASSERT_TRUE(surface.FindPathSpline(surface.GetNode(0, 0), surface.GetNode(0, 4), spline, false));
  EXPECT_EQ(spline.m_points.size(), 5u);
  EXPECT_TRUE(spline.m_dirty);
}

TEST(Path, CustomRoundAndJoinedPaths) {
  CPath path;
  // Marks the log so only messages written by the two failing builds are searched.
  LogMark mark;
  // One point and no points are both under the minimum of two; each builder logs its own message
  // and the kind stays none.
  EXPECT_FALSE(path.BuildCustomPath({{1, 1, 1}}));
  EXPECT_FALSE(path.BuildCustomPathPolyline({}));
  const std::string log = mark.Since();
  EXPECT_NE(log.find("Error at function CPath::BuildCustomPath not enough points, must be at least 2.\n"),
            std::string::npos);
  EXPECT_NE(log.find("Error at function CPath::BuildCustomPathPolyline not enough points, must be at least 2.\n"),
            std::string::npos);
  EXPECT_EQ(path.GetKind(), CPath::kNone);
  // Three points give a polyline and four a curve, while the polyline builder keeps a polyline at
  // four.
  EXPECT_TRUE(path.BuildCustomPath({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}));
  EXPECT_EQ(path.GetKind(), CPath::kPolyline);
  EXPECT_TRUE(path.BuildCustomPath({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}));
  EXPECT_EQ(path.GetKind(), CPath::kSpline);
  EXPECT_TRUE(path.BuildCustomPathPolyline({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}));
  EXPECT_EQ(path.GetKind(), CPath::kPolyline);

  // Round paths: on a circle between equal distances, an even change of radius between unequal ones.
  const D3DXVECTOR3 centre(1, 1, 0);
  // Each row gives a destination, the sign of the turn and the radius expected at its end.
  struct Round {
    D3DXVECTOR3 to;
    float sign;
    float endRadius;
  } rounds[] = {{{1, 6, 0}, 1.0f, 5.0f}, {{1, -4, 0}, -1.0f, 5.0f}, {{1, 11, 0}, 1.0f, 10.0f}};
  for (const Round& r : rounds) {
    // From (6,1) around (1,1) the start radius is 5; (1,6) is a quarter turn one way, (1,−4) the
    // other, and (1,11) lies the first way at radius 10.
    ASSERT_TRUE(path.BuildRoundPath(D3DXVECTOR3(6, 1, 0), centre, r.to));
    const std::vector<D3DXVECTOR3>& corners = path.m_Spline.m_cornerPoints;
    // Eleven corners: the start, nine between, and the destination.
    ASSERT_EQ(corners.size(), 11u);
    EXPECT_EQ(corners.back(), r.to);
    for (int i = 1; i <= 9; ++i) {
      const D3DXVECTOR3 offset = corners[static_cast<size_t>(i)] - centre;
      // Corner i sits at i tenths of the quarter turn with the radius moved linearly; for i = 5
      // towards (1,11) that is radius 7.5 at angle π/4.
      EXPECT_NEAR(D3DXVec3Length(&offset), 5.0f + 0.1f * static_cast<float>(i) * (r.endRadius - 5.0f), 1e-4f);
      EXPECT_NEAR(std::atan2(offset.y, offset.x), r.sign * 0.1f * static_cast<float>(i) * 1.5707964f, 1e-5f);
    }
  }
  Object a("A"), b("B");
  // Circling an object around itself, or with a null object, fails.
  EXPECT_FALSE(path.BuildRoundPathAroundObject(D3DXVECTOR3(0, 0, 0), &a, &a));
  EXPECT_FALSE(path.BuildRoundPathAroundObject(D3DXVECTOR3(0, 0, 0), nullptr, &b));

  // Joining: blend 0 gives the line to the nearest of 31 samples; a blend gives a four-point curve.
  CPath here, there;
  here.BuildLine(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(10, 0, 0));
  // The target runs along y 5 from x 0 to 10, so it is 10 long.
  there.BuildCustomPathPolyline({{0, 5, 0}, {10, 5, 0}});
  float on = -1.0f;
  // A null target fails the join.
  EXPECT_FALSE(here.BuildIntermediatePath(nullptr, &on, 2.0f, 0.0f));
  // Blend 0 joins by a straight line; the nearest sample is 6 of 30 steps of 10/30 along the
  // target, distance 2, so the line ends at (2,5,0) and 2 is written back.
  ASSERT_TRUE(here.BuildIntermediatePath(&there, &on, 2.0f, 0.0f));
  EXPECT_EQ(here.GetKind(), CPath::kLine);
  EXPECT_FLOAT_EQ(on, 6.0f * (10.0f * 0.033333335f));
  ExpectNear(here.m_vLineEnd, D3DXVECTOR3(on, 5, 0), 1e-5f, "nearest sample");
  // Rebuilt because the previous join replaced the line.
  here.BuildLine(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(10, 0, 0));
  // With blend 3 the joint moves 3 further along the target, to 5; the second corner lies 3 along
  // the old heading and the third 1 before the joint, at (4,5,0).
  ASSERT_TRUE(here.BuildIntermediatePath(&there, &on, 2.0f, 3.0f));
  EXPECT_EQ(here.GetKind(), CPath::kSpline);
  ASSERT_EQ(here.m_Spline.m_cornerPoints.size(), 4u);
  ExpectNear(here.m_Spline.m_cornerPoints[1], D3DXVECTOR3(3, 0, 0), 1e-5f, "along the old heading");
  ExpectNear(here.m_Spline.m_cornerPoints[2], D3DXVECTOR3(on - 1.0f, 5, 0), 1e-5f, "before the joint");
  EXPECT_FLOAT_EQ(on, 6.0f * (10.0f * 0.033333335f) + 3.0f);

  // Resampling, the nearest position, the look-ahead tests.
  CPath even;
  there.SetLoop(true);
  // Resampling copies the loop flag; three pieces give four corners with the second at (5,5,0),
  // while two pieces are refused.
  ASSERT_TRUE(even.Resample(&there, 3));
  EXPECT_TRUE(even.GetLoop());
  ASSERT_EQ(even.m_Spline.m_cornerPoints.size(), 4u);
  ExpectNear(even.m_Spline.m_cornerPoints[1], D3DXVECTOR3(5, 5, 0), 1e-5f, "middle");
  EXPECT_FALSE(even.Resample(&there, 2));
  D3DXVECTOR3 nearest;
  float at = 0.0f;
  there.SetLoop(false);
  // The position on the target nearest (7,0,0) is about 7 along it, checked only to 0.2.
  ASSERT_TRUE(there.GetNearestPosition(&nearest, &at, D3DXVECTOR3(7, 0, 0)));
  EXPECT_NEAR(at, 7.0f, 0.2f);
  here.BuildLine(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(10, 0, 0));
  // On the 10-long line a NaN position counts as ending within the window, while 5 with 0 or with
  // 5 does not.
  EXPECT_TRUE(here.EndsWithin(std::nanf(""), 4));
  EXPECT_FALSE(here.EndsWithin(5.0f, 0));
  EXPECT_FALSE(here.EndsWithin(5.0f, 5));
  // Looping, 20 with 4 counts as ending within, and the check leaves the loop flag set.
  here.SetLoop(true);
  EXPECT_TRUE(here.EndsWithin(20.0f, 4));
  EXPECT_TRUE(here.GetLoop());
  // With a null unit list and no units, −1 counts as blocked and 5 does not.
  EXPECT_TRUE(here.IsBlockedByUnits(nullptr, {}, -1.0f, 3));
  EXPECT_FALSE(here.IsBlockedByUnits(nullptr, {}, 5.0f, 3));
}

TEST(Path, CopiesAreIndependent) {
  CPath stored;
  // Four points build a curve that the copy below must not share with the original.
  ASSERT_TRUE(stored.BuildCustomPath({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {8, 4, 0}}));
  stored.SetLoop(true);
  CPath copy;
  // Assignment, not copy construction, is what is checked.
  copy = stored;
  float d = 3.0f;
  D3DXVECTOR3 before, after;
  ASSERT_TRUE(copy.GetPosition(d, &before));
  const float length = copy.GetLength();
  // Rebuilding the original from five other points and evaluating it must leave the copy's
  // position, length, loop flag and four corners as they were.
  ASSERT_TRUE(stored.BuildCustomPath({{0, 0, 0}, {0, 9, 0}, {9, 9, 0}, {9, 0, 0}, {20, 0, 0}}));
  ASSERT_TRUE(stored.GetPosition(d, &after));
  d = 3.0f;
  ASSERT_TRUE(copy.GetPosition(d, &after));
  EXPECT_EQ(before, after);
  EXPECT_EQ(copy.GetLength(), length);
  EXPECT_TRUE(copy.GetLoop());
  EXPECT_EQ(copy.m_Spline.m_cornerPoints.size(), 4u);
}

class PathDrawing : public ::testing::Test {
protected:
  void SetUp() override {
    debug = CDebugInfo::GetInstance();
    // The debug instance is shared, so it is emptied before each test counts its own lines.
    debug->Clear();
  }
  // Lines per packed colour.
  std::map<D3DCOLOR, size_t> Lines() const {
    std::map<D3DCOLOR, size_t> count;
    const auto& vertices = debug->GetWorldLines().m_vertices;
    // Vertices come in pairs, one pair per line, counted by the first vertex's colour; an odd
    // trailing vertex is ignored.
    for (size_t i = 0; i + 1 < vertices.size(); i += 2) ++count[vertices[i].colour];
    return count;
  }
  CDebugInfo* debug = nullptr;
};

// Colours are packed as alpha, red, green, blue.
const D3DCOLOR kRed = 0xFFFF0000u, kBlue = 0xFF0000FFu, kGreen = 0xFF00FF00u, kWhite = 0xFFFFFFFFu;

TEST_F(PathDrawing, EachKindItsColoursAndCounts) {
  WalkSurface surface;
  // A 3 × 3 grid with cell size 2 and no height function.
  HandSurface(surface, 3, 3, nullptr, 2.0f);
  CPath path;
  path.SetWalkSurface(&surface);

  // Four points draw three segments, with no closing segment even though the path loops.
  path.BuildCustomPathPolyline({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 1, 0}});
  path.SetLoop(true);
  path.DebugDraw(debug);
  EXPECT_TRUE(path.GetLoop());
  // Two markers of seven lines, then the segments blue, red, blue.
  EXPECT_EQ(Lines(), (std::map<D3DCOLOR, size_t>{{kRed, 15}, {kBlue, 2}}));
  const auto& v = debug->GetWorldLines().m_vertices;
  // Vertex 1 tops the first marker's upright, which reaches the larger cell size, 2.
  EXPECT_EQ(v[1].z, 2.0f);  // marker height: the larger cell size
  // Vertex 3 ends the first arm at x 0.5, a quarter of that size.
  EXPECT_EQ(v[3].x, 0.5f);  // arm a quarter of it
  // Vertices 0 to 13 are the markers' 14 lines' first halves and ends, so vertex 14 starts the
  // first segment and 16 the second.
  EXPECT_EQ(v[14].colour, kBlue);
  EXPECT_EQ(v[16].colour, kRed);

  debug->Clear();
  // A line draws one blue segment and no markers.
  path.BuildLine(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0));
  path.DebugDraw(debug);
  EXPECT_EQ(Lines(), (std::map<D3DCOLOR, size_t>{{kBlue, 1}}));

  debug->Clear();
  path.SetWalkSurface(nullptr);
  // With the surface removed an arc is drawn as nine green lines.
  path.BuildArc(D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, 0, 0), 2, 3.0f);
  path.DebugDraw(debug);
  EXPECT_EQ(Lines(), (std::map<D3DCOLOR, size_t>{{kGreen, 9}}));

  debug->Clear();
  path.BuildCustomPath({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {20, 10, 0}});
  path.DebugDraw(debug);
  // A curve keeps the two 7-line markers but is drawn as many short blue pieces, over 100.
  const std::map<D3DCOLOR, size_t> curve = Lines();
  EXPECT_EQ(curve.at(kRed), 14u);
  EXPECT_GT(curve.at(kBlue), 100u);
  EXPECT_EQ(debug->GetWorldLines().m_vertices.back().z, 100.0f);  // without a surface the marker is 100 high

  debug->Clear();
  surface.DebugDraw(debug, false, false);
  size_t links = 0;
  // The expected white count is every node's link list summed, one line per entry.
  for (const NetNode* node : surface.m_Net.m_Nodes) links += node->links.size();
  EXPECT_EQ(Lines(), (std::map<D3DCOLOR, size_t>{{kWhite, links}}));
  // Emptied again because the debug instance outlives the test.
  debug->Clear();
}

}  // namespace
