// Small Topo 2 hubs for the E00 export, and running it.
#pragma once

#include <string>

#include "TestUtil.h"
#include "formats/e00/Vct2E00.h"

namespace vecconv::test {

// GBK bytes: 东湖 (a name), 人民路 (a road).
#define E00_DONGHU "\xB6\xAB\xBA\xFE"
#define E00_RENMINLU "\xC8\xCB\xC3\xF1\xC2\xB7"

// A VCT file with Topo 2: the head (extent 0..20), then the sections as given.
inline std::string Hub(const std::string& codes, const std::string& tables,
                       const std::string& features, const std::string& attributes = "",
                       const std::string& headExtra = "") {
  return "HeadBegin\nDataMark: CNSDTF-VCT\nVerSion: 1.0\nUnit: M\nDim: 2\nTopo: 2\n"
         "MinX: 0\nMinY: 0\nMaxX: 20\nMaxY: 10\nScaleM: 10000\n" +
         headExtra + "Separator: ,\nHeadEnd\n\nFeatureCodeBegin\n" + codes +
         "FeatureCodeEnd\n\nTableStructureBegin\n" + tables + "TableStructureEnd\n\n" + features +
         "\nAttributeBegin\n" + attributes + "AttributeEnd\n";
}

inline std::string Line(long id, const std::string& code, const std::string& points, long from,
                        long to, long left, long right, int type = 1) {
  int count = 0;
  for (char c : points)
    if (c == ' ') ++count;
  std::string coords = points;
  for (char& c : coords)
    if (c == ' ') c = '\n';
  return std::to_string(id) + "\n" + code + "\n" + code + "\n" + std::to_string(type) + "\n" +
         std::to_string(count + 1) + "\n" + coords + "\n" + std::to_string(from) + "\n" +
         std::to_string(to) + "\n" + std::to_string(left) + "\n" + std::to_string(right) + "\n\n";
}

// Two squares A (0..10) and B (10..20) sharing the edge x = 10, and an island C (3..6) in A:
// areas 91, 100 and 9. Arc 1 is the shared edge; arcs 2 and 3 the outer boundary, arc 4 the
// island's ring. Two line layers with tables of their own (roads, rivers), three points, a text
// of 100 bytes. Polygon C has no attribute row; A's name is longer than its field.
inline std::string PolygonHub(int polygonTopology = 1) {
  std::string codes =
      "BD,bounds,Line,0,,0\nRD,roads,Line,0,RD,0\nRV,rivers,Line,0,RV,0\n"
      "PG,parcels,Polygon,0,PG," +
      std::to_string(polygonTopology) + "\nPT,wells,Point,0,PT,0\nTX,notes,Annotation,0,TX,0\n";
  std::string tables =
      "RD,1\nNAME,Char,8\nRV,2\nNAME,Char,12\nWIDTH,Integer,4\n"
      "PG,4\nNAME,Char,4\nSURVEYED,Date\nVALUE,Float,10,2\nRANK,Integer,5\n"
      "PT,1\nDEPTH,Float,8,1\nTX,1\nKIND,Char,6\n";
  std::string features =
      "PointBegin\n1\nPT\nwells\n1\n1,1\n\n2\nPT\nwells\n1\n15,5\n\n3\nPT\nwells\n3\n4,4\n5,5\n\n"
      "PointEnd\n\nLineBegin\n" +
      Line(1, "BD", "10,0 10,10", 1, 2, 101, 102) +
      Line(2, "BD", "10,10 0,10 0,0 10,0", 2, 1, 101, 0) +
      Line(3, "BD", "10,0 20,0 20,10 10,10", 1, 2, 102, 0) +
      Line(4, "BD", "3,3 3,6 6,6 6,3 3,3", 3, 3, 101, 103) + Line(51, "RD", "1,8 9,8", 0, 0, 0, 0) +
      Line(61, "RV", "11,2 19,2", 0, 0, 0, 0) +
      "LineEnd\n\nPolygonBegin\n"
      "101\nPG\nparcels\n1,5\n5\n-1,-2,0,-4,0\n\n"
      "102\nPG\nparcels\n15,5\n2\n1,-3\n\n"
      "103\nPG\nparcels\n4.5,4.5\n1\n4\n\n"
      "PolygonEnd\n\nAnnotationBegin\n"
      "71\nTX\nnotes\nSimSun\n0\n400,0,F\n2.5,2.5\n0\n" +
      std::string(100, 'x') + "\n1\n5,5,30\n\nAnnotationEnd\n";
  std::string rows = "RD\n51," E00_RENMINLU
                     ",x\nTableEnd\nRV\n61,river,12\nTableEnd\n"
                     "PG\n101," E00_DONGHU
                     "AB,2024-06-01,12.5,7\n102,B,20240602,3.25,8\nTableEnd\n"
                     "PT\n1,3.5\n2,4.5\n3,5.5\nTableEnd\nTX\n71,note\nTableEnd\n";
  return Hub(codes, tables, features, rows);
}

// A hub whose parcels are a region subclass too, with a district layer: one region over A and B
// (and so over C, the island in A) that bounds no arc of its own.
inline std::string RegionHub() {
  std::string hub = PolygonHub(0);
  hub.replace(hub.find("PT,wells"), 0, "RG,districts,Polygon,0,RG,0\n");
  hub.replace(hub.find("PT,1\n"), 0, "RG,1\nNAME,Char,8\n");
  hub.replace(hub.find("PolygonEnd"), 0, "201\nRG\ndistricts\n10,5\n2\n-2,-3\n\n");
  hub.replace(hub.find("PT\n1,3.5"), 0, "RG\n201,north\nTableEnd\n");
  return hub;
}

// Runs the export of `hub` (written to dir/in.vct) into `target`.
inline int ExportE00(const ScratchDir& dir, const std::string& hub, const std::string& target) {
  WriteFile(dir.File("in.vct"), hub);
  std::string in = dir.File("in.vct");
  const char* argv[] = {"VCT2E00", in.c_str(), target.c_str(), nullptr};
  return Vct2E00(3, argv);
}

}  // namespace vecconv::test
