// One small hub file whose geometry is given by curves and line ids, shared by the exporter
// tests: every target must write the circle and the ellipse as polylines that follow them,
// build the polygon rings from the lines, resolve the composite line and warn about the ring
// and the part that name a line the file does not hold.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace vecconv::test {

// Lines 1 (0,0)-(10,0) and 2 (10,0)-(10,10)-(0,0); 3 a circle through three points (centre
// (5,5), radius 5); 4 an ellipse given by its axis ends (centre 0, semi-axes 2 along x and 1
// along y); 5 the composite line 1, 2, 99. Polygon 20 is the ring 1, 2 and a second ring of the
// unknown line 99; polygon 21 the circle alone.
inline constexpr char kCurvesAndLineIdsVct[] =
    "HeadBegin\nDataMark: CNSDTF-VCT\nVerSion: 1.0\nUnit: M\nDim: 2\nTopo: 2\nMinX: -10\n"
    "MinY: -10\nMaxX: 20\nMaxY: 20\nScaleM: 10000\nSeparator: ,\nHeadEnd\n\n"
    "FeatureCodeBegin\nL,L,Line,0,L,0\nA,A,Polygon,0,A,0\nFeatureCodeEnd\n\n"
    "TableStructureBegin\nL,0\nA,0\nTableStructureEnd\n\n"
    "LineBegin\n"
    "1\nL\nL\n1\n2\n0,0\n10,0\n0\n0\n0\n0\n\n"
    "2\nL\nL\n1\n3\n10,0\n10,10\n0,0\n0\n0\n0\n0\n\n"
    "3\nL\nL\n3\n3\n5,10\n10,5\n5,0\n0\n0\n0\n0\n\n"
    "4\nL\nL\n4\n4\n2,0\n0,1\n-2,0\n0,-1\n0\n0\n0\n0\n\n"
    "5\nL\nL\n100\n3\n1,2,99\n0\n0\n0\n0\n\n"
    "LineEnd\n\n"
    "PolygonBegin\n20\nA\nA\n7,2\n4\n1,2,0,99\n\n21\nA\nA\n5,5\n1\n3\nPolygonEnd\n\n"
    "AttributeBegin\nAttributeEnd\n";

// The warning every exporter gives for the file above (after the target's name).
inline constexpr char kUnknownLinesWarning[] =
    ": 1 polygon ring and 1 part of composite lines that name an unknown line were left out";
inline constexpr char kUnknownPartWarning[] =
    ": 1 part of composite lines that names an unknown line was left out";

// The numbers of a text, in order (anything that is not a number separates them).
inline std::vector<double> NumbersIn(std::string_view text) {
  std::vector<double> out;
  std::string s(text);
  const char* p = s.c_str();
  while (*p != '\0') {
    char* end = nullptr;
    double v = std::strtod(p, &end);
    if (end != p) {
      out.push_back(v);
      p = end;
    } else {
      ++p;
    }
  }
  return out;
}

// 73 points (72 segments) of which the first and last are the given start point, all on the
// curve within the hub's six decimals.
inline void ExpectCircleOfLine3(const std::vector<double>& xy) {
  ASSERT_EQ(xy.size(), 2u * 73) << "points of the circle";
  EXPECT_EQ(xy[0], 5);
  EXPECT_EQ(xy[1], 10);
  EXPECT_EQ(xy[144], 5);
  EXPECT_EQ(xy[145], 10);
  for (std::size_t i = 0; i < xy.size(); i += 2) {
    EXPECT_NEAR(std::hypot(xy[i] - 5, xy[i + 1] - 5), 5, 1e-5) << "point " << i / 2;
  }
}

inline void ExpectEllipseOfLine4(const std::vector<double>& xy) {
  ASSERT_EQ(xy.size(), 2u * 73) << "points of the ellipse";
  EXPECT_EQ(xy[0], 2);
  EXPECT_EQ(xy[1], 0);
  EXPECT_EQ(xy[144], 2);
  EXPECT_EQ(xy[145], 0);
  EXPECT_NEAR(xy[2 * 18], 0, 1e-6);  // a quarter turn on: the second axis end
  EXPECT_NEAR(xy[2 * 18 + 1], 1, 1e-6);
  for (std::size_t i = 0; i < xy.size(); i += 2) {
    double u = xy[i] / 2, v = xy[i + 1];
    EXPECT_NEAR(u * u + v * v, 1, 1e-5) << "point " << i / 2;
  }
}

}  // namespace vecconv::test
