// CSpline (Catmull-Rom by distance) and CPathSpline (corner points smoothed and resampled).
#include "engine/core/Log.h"
#include "engine/core/PathSpline.h"
#include "engine/core/Spline.h"
#include "support/log_mark.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using testlog::CountOf;
using testlog::LogMark;

const char kTooFewPoints[] = "Error: spline must have more than one point!";

float Distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  const D3DXVECTOR3 d = a - b;
  return D3DXVec3Length(&d);
}

bool IsFinite(const D3DXVECTOR3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

void ExpectNear(const D3DXVECTOR3& actual, const D3DXVECTOR3& expected, float tolerance, const std::string& what) {
  EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
  EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
  EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

void ExpectEqual(const D3DXVECTOR3& actual, const D3DXVECTOR3& expected, const std::string& what) {
  EXPECT_EQ(actual.x, expected.x) << what;
  EXPECT_EQ(actual.y, expected.y) << what;
  EXPECT_EQ(actual.z, expected.z) << what;
}

CSpline MakeSpline(const std::vector<D3DXVECTOR3>& points) {
  CSpline spline;
  for (const D3DXVECTOR3& p : points) spline.AddPoint(p);
  return spline;
}

// Length of a segment's curve, finely measured.
float FineLength(const CSpline::TSplineSegment& segment) {
  float length = 0.0f;
  D3DXVECTOR3 previous = segment.Evaluate(0.0f);
  for (int i = 1; i <= 2000; ++i) {
    const D3DXVECTOR3 sample = segment.Evaluate(float(i) / 2000.0f);
    length += Distance(sample, previous);
    previous = sample;
  }
  return length;
}

// A winding curve with segments of different lengths.
const std::vector<D3DXVECTOR3> kWinding = {
    {0, 0, 0}, {4, 1, 0}, {5, 6, 2}, {1, 9, 2}, {-3, 7, 0}, {-2, 2, -1}};

TEST(SplineTest, TwoPointsMakeTheStraightSegmentBetweenThem) {
  const D3DXVECTOR3 a(1, 2, 3), b(4, 6, 3);
  CSpline spline = MakeSpline({a, b});
  EXPECT_NEAR(spline.GetLength(), 5.0f, 1e-4f);
  ASSERT_EQ(spline.m_segments.size(), 1u);
  const CSpline::TSplineSegment& segment = *spline.m_segments[0];
  ExpectEqual(segment.m_controlPoints[0], a, "P0 doubles the first point");
  ExpectEqual(segment.m_controlPoints[1], a, "P1");
  ExpectEqual(segment.m_controlPoints[2], b, "P2");
  ExpectEqual(segment.m_controlPoints[3], b, "P3 doubles the last point");
  EXPECT_EQ(segment.m_startKey, 0.0f);
  EXPECT_EQ(segment.m_endKey, segment.m_length);
  EXPECT_EQ(spline.m_points[1].key, segment.m_endKey);

  // Even speed along the line, and the direction of travel is the line's.
  for (int i = 0; i <= 10; ++i) {
    const float t = float(i) / 10.0f;
    D3DXVECTOR3 position;
    ASSERT_TRUE(spline.GetPosition(t * spline.GetLength(), &position)) << t;
    ExpectNear(position, a + (b - a) * t, 0.03f, "on the line at " + std::to_string(t));
    ExpectNear(spline.m_direction, D3DXVECTOR3(0.6f, 0.8f, 0.0f), 1e-3f, "direction at " + std::to_string(t));
  }
}

TEST(SplineTest, DistancesAtTheEndsAndBeyond) {
  CSpline spline = MakeSpline(kWinding);
  const float length = spline.GetLength();
  ASSERT_GT(length, 0.0f);
  EXPECT_EQ(length, spline.m_points.back().key);

  D3DXVECTOR3 position;
  ASSERT_TRUE(spline.GetPosition(0.0f, &position));
  ExpectNear(position, kWinding.front(), 1e-5f, "distance 0");
  ASSERT_TRUE(spline.GetPosition(length, &position));
  ExpectNear(position, kWinding.back(), 1e-5f, "the last key");

  const D3DXVECTOR3 untouched(7, 7, 7);
  for (float outside : {-0.001f, length * 1.0001f + 0.001f, std::nanf("")}) {
    position = untouched;
    EXPECT_FALSE(spline.GetPosition(outside, &position)) << outside;
    ExpectEqual(position, untouched, "no position outside");
  }
}

TEST(SplineTest, KeysAndSharedKeysBelongToTheEarlierSegment) {
  CSpline spline = MakeSpline(kWinding);
  spline.Rebuild();
  ASSERT_EQ(spline.m_segments.size(), kWinding.size() - 1);
  EXPECT_EQ(spline.m_points[0].key, 0.0f);
  for (size_t k = 0; k < spline.m_segments.size(); ++k) {
    const CSpline::TSplineSegment& segment = *spline.m_segments[k];
    EXPECT_EQ(segment.m_startKey, k == 0 ? 0.0f : spline.m_segments[k - 1]->m_endKey) << k;
    EXPECT_EQ(spline.m_points[k + 1].key, segment.m_endKey) << k;
    // Inner segments use the neighbouring points as their outer control points.
    ExpectEqual(segment.m_controlPoints[0], kWinding[k == 0 ? 0 : k - 1], "P0 of " + std::to_string(k));
    ExpectEqual(segment.m_controlPoints[3], kWinding[std::min(k + 2, kWinding.size() - 1)],
                "P3 of " + std::to_string(k));
  }

  D3DXVECTOR3 position;
  ASSERT_TRUE(spline.GetPosition(spline.m_points[2].key, &position));
  ExpectNear(position, kWinding[2], 1e-4f, "at the shared key");
  EXPECT_NE(D3DXVec3Length(&spline.m_segments[1]->m_direction), 0.0f) << "the earlier segment answered";
  EXPECT_EQ(D3DXVec3Length(&spline.m_segments[2]->m_direction), 0.0f) << "the later segment was not asked";
}

TEST(SplineTest, SegmentLengthAndArcTable) {
  CSpline spline = MakeSpline(kWinding);
  spline.Rebuild();
  for (const auto& segment : spline.m_segments) {
    // 19 chords fall just short of the curve's length.
    const float fine = FineLength(*segment);
    EXPECT_LE(segment->m_length, fine * 1.0001f);
    EXPECT_GT(segment->m_length, fine * 0.99f);

    ASSERT_EQ(segment->m_arcTable.size(), 11u);
    EXPECT_EQ(segment->m_arcTable.front(), 0.0f);
    EXPECT_EQ(segment->m_arcTable.back(), 1.0f);
    for (size_t i = 1; i < segment->m_arcTable.size(); ++i)
      EXPECT_GT(segment->m_arcTable[i], segment->m_arcTable[i - 1]) << i;
  }
}

TEST(SplineTest, EvenSpeedAlongACurve) {
  CSpline spline = MakeSpline(kWinding);
  const float length = spline.GetLength();
  const int steps = 200;
  std::vector<float> chords;
  D3DXVECTOR3 previous;
  ASSERT_TRUE(spline.GetPosition(0.0f, &previous));
  for (int i = 1; i <= steps; ++i) {
    D3DXVECTOR3 position;
    ASSERT_TRUE(spline.GetPosition(length * float(i) / float(steps), &position)) << i;
    ASSERT_TRUE(IsFinite(spline.m_direction));
    EXPECT_NEAR(D3DXVec3Length(&spline.m_direction), 1.0f, 1e-4f);
    // The direction points along the way just travelled.
    const D3DXVECTOR3 travelled = position - previous;
    EXPECT_GT(D3DXVec3Dot(&travelled, &spline.m_direction), 0.0f) << i;
    chords.push_back(Distance(position, previous));
    previous = position;
  }
  // The 11-entry table is interpolated linearly, so the speed varies a little.
  const float expected = length / float(steps);
  for (size_t i = 0; i < chords.size(); ++i) EXPECT_NEAR(chords[i], expected, expected * 0.15f) << i;
}

TEST(SplineTest, AddingAPointRebuildsEverySegment) {
  CSpline spline = MakeSpline({{0, 0, 0}, {3, 0, 0}, {3, 4, 0}});
  const float before = spline.GetLength();
  EXPECT_FALSE(spline.m_dirty);
  const auto firstSegment = spline.m_segments[0];
  const float secondKey = spline.m_points[2].key;

  spline.AddPoint({0, 4, 0});
  EXPECT_TRUE(spline.m_dirty);
  EXPECT_EQ(spline.m_points[3].key, 0.0f) << "0 until the next rebuild";
  D3DXVECTOR3 position;
  ASSERT_TRUE(spline.GetPosition(0.0f, &position));
  EXPECT_FALSE(spline.m_dirty);
  ASSERT_EQ(spline.m_segments.size(), 3u);
  EXPECT_NE(spline.m_segments[0], firstSegment) << "segments are made anew";
  // The second segment now curves on towards the new point, so its key moves.
  EXPECT_NE(spline.m_points[2].key, secondKey);
  EXPECT_GT(spline.GetLength(), before);
}

TEST(SplineTest, TooFewPointsAnswerNothingAndReportEveryTime) {
  struct Case {
    const char* what;
    std::vector<D3DXVECTOR3> points;
  };
  const Case cases[] = {{"no points", {}}, {"one point", {{2, 3, 4}}}};
  for (const Case& c : cases) {
    CSpline spline = MakeSpline(c.points);
    const LogMark mark;
    EXPECT_EQ(spline.GetLength(), 0.0f) << c.what;
    D3DXVECTOR3 position(1, 1, 1);
    EXPECT_FALSE(spline.GetPosition(0.0f, &position)) << c.what;
    ExpectEqual(position, D3DXVECTOR3(1, 1, 1), c.what);
    EXPECT_TRUE(spline.m_dirty) << c.what;
    EXPECT_TRUE(spline.m_segments.empty()) << c.what;
    EXPECT_EQ(CountOf(mark.Since(), kTooFewPoints), 2) << c.what;
  }

  // Cleared, a spline is as new: queries report again.
  CSpline spline = MakeSpline({{0, 0, 0}, {1, 0, 0}});
  EXPECT_GT(spline.GetLength(), 0.0f);
  spline.Clear();
  const LogMark mark;
  EXPECT_EQ(spline.GetLength(), 0.0f);
  EXPECT_TRUE(spline.m_segments.empty());
  EXPECT_EQ(CountOf(mark.Since(), kTooFewPoints), 1);
}

TEST(SplineTest, FractionBeyondTheTableAnswersTheEndPoint) {
  CSpline spline = MakeSpline(kWinding);
  spline.Rebuild();
  CSpline::TSplineSegment& segment = *spline.m_segments[1];
  segment.GetPositionAt(0.5f);
  const D3DXVECTOR3 direction = segment.m_direction;

  const LogMark mark;
  ExpectEqual(segment.GetPositionAt(1.5f), segment.m_controlPoints[2], "P2");
  EXPECT_NE(mark.Since().find("Error! 1.500000\n"), std::string::npos) << mark.Since();
  ExpectEqual(segment.m_direction, direction, "direction kept");
}

TEST(SplineTest, EqualNeighboursGiveFinitePositions) {
  const D3DXVECTOR3 a(1, 1, 1), b(4, 1, 1), c(4, 5, 1);
  struct Case {
    const char* what;
    std::vector<D3DXVECTOR3> points;
  };
  const Case cases[] = {
      {"two equal points", {a, a}},
      {"four equal points", {a, a, a, a}},
      {"equal at the start", {a, a, b}},
      {"equal at the end", {a, b, b}},
      {"three equal at the end", {a, b, b, b}},
      {"equal in the middle", {a, b, b, c}},
      {"three equal in the middle", {a, b, b, b, c}},
  };
  for (const Case& k : cases) {
    CSpline spline = MakeSpline(k.points);
    const LogMark mark;
    const float length = spline.GetLength();
    ASSERT_TRUE(std::isfinite(length)) << k.what;
    D3DXVECTOR3 position;
    ASSERT_TRUE(spline.GetPosition(0.0f, &position)) << k.what;
    ExpectNear(position, k.points.front(), 1e-5f, k.what);
    for (int i = 0; i <= 100; ++i) {
      const float distance = length * float(i) / 100.0f;
      ASSERT_TRUE(spline.GetPosition(distance, &position)) << k.what << " at " << distance;
      EXPECT_TRUE(IsFinite(position)) << k.what << " at " << distance;
      EXPECT_TRUE(IsFinite(spline.m_direction)) << k.what << " at " << distance;
    }
    ExpectNear(position, k.points.back(), 1e-4f, k.what);
    EXPECT_EQ(mark.Since().find("Error"), std::string::npos) << k.what << ": " << mark.Since();
  }

  // A segment without length answers its start and keeps the direction of travel. Only a first
  // segment can be asked: a later one's key is its predecessor's end, which answers.
  CSpline spline = MakeSpline({a, a, a, b});
  spline.Rebuild();
  ASSERT_EQ(spline.m_segments.size(), 3u);
  ASSERT_EQ(spline.m_segments[0]->m_length, 0.0f);
  D3DXVECTOR3 position;
  ASSERT_TRUE(spline.GetPosition(spline.GetLength() * 0.5f, &position));
  const D3DXVECTOR3 direction = spline.m_direction;
  ASSERT_NE(D3DXVec3Length(&direction), 0.0f);
  ASSERT_TRUE(spline.GetPosition(0.0f, &position));
  ExpectEqual(position, a, "the empty segment's start");
  ExpectEqual(spline.m_direction, direction, "direction kept");
}

// ---------------------------------------------------------------------------------------------

CPathSpline MakePath(const std::vector<D3DXVECTOR3>& corners) {
  CPathSpline path;
  for (const D3DXVECTOR3& p : corners) path.AddPoint(p);
  return path;
}

const std::vector<D3DXVECTOR3> kCorners = {{0, 0, 0},  {10, 0, 0}, {10, 10, 0}, {0, 10, 0},
                                           {0, 20, 5}, {10, 20, 5}, {20, 20, 0}};

TEST(PathSplineTest, PiecesFromCornerPoints) {
  CPathSpline path;
  for (size_t i = 0; i < 3; ++i) path.AddPoint(kCorners[i]);
  EXPECT_TRUE(path.m_pieces.empty());
  EXPECT_EQ(path.m_length, 0.0f);

  // Four corner points make one piece: the ends and the two handles.
  path.AddPoint(kCorners[3]);
  ASSERT_EQ(path.m_pieces.size(), 1u);
  const CPathSpline::TPathPiece first = path.m_pieces[0];
  for (int i = 0; i < 4; ++i) ExpectEqual(first.b[i], kCorners[i], "B" + std::to_string(i));
  EXPECT_EQ(first.startKey, 0.0f);
  EXPECT_EQ(first.endKey, path.BezierLength(kCorners[0], kCorners[1], kCorners[2], kCorners[3]));
  EXPECT_EQ(path.m_length, first.endKey);

  // A fifth starts a piece at the first one's middle, its start key half the first one's length.
  path.AddPoint(kCorners[4]);
  ASSERT_EQ(path.m_pieces.size(), 2u);
  const CPathSpline::TPathPiece& second = path.m_pieces[1];
  ExpectNear(second.b[0], CPathSpline::BezierPoint(first.b[0], first.b[1], first.b[2], first.b[3], 0.5f), 1e-5f,
             "starts on the first piece's middle");
  ExpectEqual(second.b[1], D3DXVECTOR3(7.5f, 7.5f, 0.0f), "the split's handle");
  ExpectEqual(second.b[2], kCorners[3], "B2");
  ExpectEqual(second.b[3], kCorners[4], "B3");
  EXPECT_EQ(second.startKey, first.endKey * 0.5f);
  EXPECT_EQ(second.endKey, second.startKey + path.BezierLength(second.b[0], second.b[1], second.b[2], second.b[3]));
  EXPECT_EQ(path.m_length, second.endKey);

  path.AddPoint(kCorners[5]);
  ASSERT_EQ(path.m_pieces.size(), 3u);
  EXPECT_EQ(path.m_pieces[0].endKey, first.endKey) << "earlier pieces never change";
  ExpectEqual(path.m_pieces[2].b[2], kCorners[4], "B2 of the third");
}

TEST(PathSplineTest, BezierMeasures) {
  // Evenly spaced control points on a line: the piece is the line itself.
  const D3DXVECTOR3 b0(0, 0, 0), b1(1, 2, 2), b2(2, 4, 4), b3(3, 6, 6);
  EXPECT_NEAR(CPathSpline().BezierLength(b0, b1, b2, b3), 9.0f, 1e-4f);
  ExpectEqual(CPathSpline::BezierPoint(b0, b1, b2, b3, 0.0f), b0, "t = 0");
  ExpectEqual(CPathSpline::BezierPoint(b0, b1, b2, b3, 1.0f), b3, "t = 1");
  ExpectNear(CPathSpline::BezierPoint(b0, b1, b2, b3, 0.25f), D3DXVECTOR3(0.75f, 1.5f, 1.5f), 1e-6f, "t = 0.25");

  // A quarter-circle-like piece: 20 chords come within a fraction of a percent of the curve.
  const D3DXVECTOR3 c0(10, 0, 0), c1(10, 5.5228f, 0), c2(5.5228f, 10, 0), c3(0, 10, 0);
  const float quarter = 3.14159265f * 10.0f / 2.0f;
  EXPECT_NEAR(CPathSpline().BezierLength(c0, c1, c2, c3), quarter, quarter * 0.003f);
}

TEST(PathSplineTest, ResampledSplineRunsFromTheFirstToTheLastCorner) {
  CPathSpline path = MakePath(kCorners);
  EXPECT_FALSE(path.m_resampled);
  const float length = path.GetLength();
  EXPECT_TRUE(path.m_resampled);
  EXPECT_GT(length, 0.0f);

  const std::vector<CSpline::TKeyPoint>& points = path.m_spline.m_points;
  ExpectEqual(points.front().position, kCorners.front(), "starts at the first corner");
  ExpectEqual(points.back().position, kCorners.back(), "ends exactly at the last corner");
  // About three points per piece: every sample but possibly the one a step before the end, and the end.
  const size_t pieces = path.m_pieces.size();
  EXPECT_GE(points.size(), pieces * 3);
  EXPECT_LE(points.size(), pieces * 3 + 1);

  D3DXVECTOR3 position;
  ASSERT_TRUE(path.GetPosition(0.0f, &position));
  ExpectNear(position, kCorners.front(), 1e-5f, "distance 0");
  ASSERT_TRUE(path.GetPosition(length, &position));
  ExpectNear(position, kCorners.back(), 1e-4f, "the full length");
  EXPECT_FALSE(path.GetPosition(length + 1.0f, &position));

  // Inner corners are cut: the path keeps away from them.
  for (size_t c = 1; c + 1 < kCorners.size(); ++c) {
    float nearest = 1e9f;
    for (int i = 0; i <= 400; ++i) {
      ASSERT_TRUE(path.GetPosition(length * float(i) / 400.0f, &position));
      nearest = std::min(nearest, Distance(position, kCorners[c]));
    }
    EXPECT_GT(nearest, 0.5f) << "corner " << c;
  }
}

TEST(PathSplineTest, SamplesAtEvenStepsAndTheNewerPieceTakesPrecedence) {
  CPathSpline path = MakePath({kCorners.begin(), kCorners.begin() + 5});
  path.Rebuild();
  ASSERT_EQ(path.m_pieces.size(), 2u);
  const float step = path.m_length / 6.0f;
  const std::vector<CSpline::TKeyPoint>& points = path.m_spline.m_points;
  ASSERT_GE(points.size(), 6u);
  float s = 0.0f;
  for (size_t k = 0; k + 1 < points.size(); ++k, s += step) {
    // Where the two pieces overlap (the first one's second half), the second one is sampled.
    const CPathSpline::TPathPiece& piece = path.m_pieces[s >= path.m_pieces[1].startKey ? 1 : 0];
    const float e = (s - piece.startKey) / (piece.endKey - piece.startKey);
    ExpectNear(points[k].position, CPathSpline::BezierPoint(piece.b[0], piece.b[1], piece.b[2], piece.b[3], e),
               1e-4f, "sample " + std::to_string(k));
  }
  // The gap before the end is between one and two steps.
  const float gap = path.m_length - (s - step);
  EXPECT_GT(gap, step * 0.999f);
  EXPECT_LE(gap, step * 2.001f);
}

TEST(PathSplineTest, DirectionFollowsTheSpline) {
  CPathSpline path = MakePath({{0, 0, 0}, {2, 0, 0}, {4, 0, 0}, {6, 0, 0}});
  D3DXVECTOR3 position;
  ASSERT_TRUE(path.GetPosition(path.GetLength() * 0.5f, &position));
  ExpectNear(position, D3DXVECTOR3(3, 0, 0), 0.02f, "the middle of a straight path");
  ExpectNear(path.m_direction, D3DXVECTOR3(1, 0, 0), 1e-4f, "along the path");
  ExpectEqual(path.m_direction, path.m_spline.m_direction, "taken from the spline");
  EXPECT_NEAR(path.GetLength(), 6.0f, 1e-3f);
}

TEST(PathSplineTest, AddingAndClearingResampleLazily) {
  CPathSpline path = MakePath({kCorners.begin(), kCorners.begin() + 4});
  const float four = path.GetLength();
  path.AddPoint(kCorners[4]);
  EXPECT_FALSE(path.m_resampled);
  EXPECT_GT(path.GetLength(), four);
  ExpectEqual(path.m_spline.m_points.back().position, kCorners[4], "resampled to the new end");

  path.Clear();
  EXPECT_FALSE(path.m_resampled);
  EXPECT_TRUE(path.m_cornerPoints.empty());
  EXPECT_TRUE(path.m_pieces.empty());
  EXPECT_TRUE(path.m_spline.m_points.empty());
  EXPECT_EQ(path.m_length, 0.0f);
  for (size_t i = 0; i < 4; ++i) path.AddPoint(kCorners[i]);
  EXPECT_FLOAT_EQ(path.GetLength(), four) << "starts over";
}

TEST(PathSplineTest, TooFewCornerPoints) {
  // Without corner points the spline stays empty; with fewer than four it holds the last one only.
  for (size_t count = 0; count < 4; ++count) {
    CPathSpline path = MakePath({kCorners.begin(), kCorners.begin() + count});
    const LogMark mark;
    EXPECT_EQ(path.GetLength(), 0.0f) << count;
    D3DXVECTOR3 position(9, 9, 9);
    EXPECT_FALSE(path.GetPosition(0.0f, &position)) << count;
    ExpectEqual(position, D3DXVECTOR3(9, 9, 9), "untouched");
    ASSERT_EQ(path.m_spline.m_points.size(), count == 0 ? 0u : 1u) << count;
    if (count > 0) ExpectEqual(path.m_spline.m_points[0].position, kCorners[count - 1], "the last corner");
    EXPECT_EQ(CountOf(mark.Since(), kTooFewPoints), 2) << count;
  }

  // Four equal corners make a piece without length: no NaN, no endless resampling.
  CPathSpline path = MakePath({{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}});
  EXPECT_EQ(path.GetLength(), 0.0f);
  EXPECT_EQ(path.m_spline.m_points.size(), 1u);
}

TEST(PathSplineTest, RepeatedCornersStayFinite) {
  const std::vector<D3DXVECTOR3> corners = {{0, 0, 0}, {0, 0, 0}, {5, 0, 0}, {5, 0, 0}, {5, 5, 0}, {5, 5, 0}};
  CPathSpline path = MakePath(corners);
  const LogMark mark;
  const float length = path.GetLength();
  ASSERT_TRUE(std::isfinite(length));
  ASSERT_GT(length, 0.0f);
  for (int i = 0; i <= 100; ++i) {
    D3DXVECTOR3 position;
    ASSERT_TRUE(path.GetPosition(length * float(i) / 100.0f, &position)) << i;
    EXPECT_TRUE(IsFinite(position)) << i;
    EXPECT_TRUE(IsFinite(path.m_direction)) << i;
  }
  EXPECT_EQ(mark.Since().find("Error"), std::string::npos) << mark.Since();
}

}  // namespace
