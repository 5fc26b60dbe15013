// MIF import on several threads: the hub, and any failure, are those of one thread, with the
// Data part cut into many small chunks.
#include <gtest/gtest.h>

#include <string>

#include "MifTestUtil.h"
#include "formats/mif/MifImporter.h"
#include "platform/Error.h"
#include "platform/Pipeline.h"
#include "platform/Progress.h"

namespace vecconv::test {
namespace {

constexpr char kHead[] =
    "Version 300\n"
    "Charset \"WindowsSimpChinese\"\n"
    "Delimiter \",\"\n"
    "CoordSys NonEarth Units \"m\"\n"
    "Columns 3\n"
    "  NAME Char(40)\n"
    "  N Integer\n"
    "  V Decimal(10,2)\n"
    "Data\n\n";

// Objects of every kind the chunks can hold (bounds from the data, label points of their own), with
// numbers running on over several lines, clauses, texts on the line after Text, CR LF lines and
// blank lines between objects.
std::string Objects(int count) {
  std::string mif;
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    switch (i % 7) {
      case 0:
        mif += "Point " + n + " " + n + ".5\n    Symbol (35,0,12)\n";
        break;
      case 1:
        mif +=
            "Pline Multiple 2\n  2\n" + n + " 0\n1 1\n  3\n0 0 1\n2\r\n3 " + n + "\nPen (1,2,0)\n";
        break;
      case 2:
        mif += "Region 2\n 4\n0 0\n" + n + " 0\n1 1\n0 0\n 4\n5 5 6 5\n6 6\n5 5\n" +
               "    Brush (2,16777215,0)\n    Center 0.5 0.5\n";
        break;
      case 3:
        mif += "Text\n    \"label " + n +
               "\"\n    1 2 3 4\n    Font (\"Arial\",0,0,0)\n"
               "    Angle 30\n\n";
        break;
      case 4:
        mif += "Line 0 0 " + n + " 1\r\n";
        break;
      case 5:
        mif += "Multipoint 3\n1 1 2 2\n3 " + n + "\nRegion 1\n 5\n0 0\n4 0\n4 " + n +
               "\n0 4\n0 0\n";  // its label point is worked out
        break;
      default:
        mif += "Rect 0 0 " + n + " 2\nArc 0 0 10 10\n 0 " + n + "\nNone\n";
        break;
    }
  }
  return mif;
}

// Points only, as a worker hands them on in runs: Point objects with and without a clause, and
// now and then a Multipoint, whose points share its row.
std::string Points(int count) {
  std::string mif;
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    if (i % 13 == 12) {
      mif += "Multipoint 2\n1 " + n + " 2 2\n";
    } else {
      mif += "Point " + n + " -" + n + ".5\n" + (i % 5 == 0 ? "    Symbol (35,0,12)\n" : "");
    }
  }
  return mif;
}

// One row an object (Rect, Arc and None of the last kind take one each); quoted values hold
// the delimiter, doubled quotes and line breaks, a plain value a quote, and text follows a
// closing quote.
std::string Rows(int objects) {
  std::string mid;
  for (int i = 0; i < objects; ++i) {
    const std::string n = std::to_string(i);
    switch (i % 6) {
      case 4:
        mid += "x\"y " + n + ",\t\"" + n + "\"\"\n\"\"\"," + n + "\n";
        break;
      case 5:
        mid += "\"q " + n + "\"tail\"," + n + ",5\n";
        break;
      case 0:
        mid += "\"a, b " + n + "\"," + n + "," + n + ".25\n";
        break;
      case 1:
        mid += "\"two\nlines, " + n + "\"," + n + ",1\r\n";
        break;
      case 2:
        mid += "  \"say \"\"" + n + "\"\"\"," + n + ",-2.5\n";
        break;
      default:
        mid += "plain " + n + "," + n + ",3\n";
        break;
    }
  }
  return mid;
}

// Objects in Objects(count), for a multiple of 7.
int ObjectCount(int count) {
  return count + 3 * (count / 7);
}

struct Outcome {
  std::string hub;    // the hub's bytes, when it was written
  std::string error;  // the failure's message, when the import failed
  std::vector<std::string> messages;
};

class Recorder : public MessageDisplay {
 public:
  void ShowMessage(MessageKind, std::string_view text) override { texts.emplace_back(text); }
  std::vector<std::string> texts;
};

// The lines without their CR: whole reads of the file go to the chunks as they stand.
std::string WithoutCr(std::string text) {
  std::erase(text, '\r');
  return text;
}

Outcome Import(const ScratchDir& dir, const std::string& mif, const std::string& mid, int threads,
               std::size_t chunkBytes = 48) {
  WriteFile(dir.File("t.mif"), mif);
  WriteFile(dir.File("t.MID"), mid);
  const std::string hub = dir.File("t" + std::to_string(threads) + ".vct");
  SetConversionThreads(threads);
  MifImporter::SetChunkBytes(chunkBytes);
  Outcome run;
  Recorder messages;
  try {
    DisplayScope scope(nullptr, &messages);
    ImportToVct(dir.File("t.mif"), hub, FormatCode::Mif);
    run.hub = ReadFile(hub);
  } catch (const Error& e) {
    run.error = e.what();
  }
  run.messages = messages.texts;
  MifImporter::SetChunkBytes(std::size_t(1) << 16);
  SetConversionThreads(0);
  return run;
}

TEST(MifParallel, ManyChunksGiveTheHubOfOneThread) {
  struct Case {
    const char* what;
    std::string mif, mid;
    std::size_t chunkBytes = 48;
  };
  const int n = 140;
  const std::string rows = Rows(ObjectCount(n));
  // More than the reader takes from the file at once (1 MiB).
  const int many = 7 * 4000;
  const int many2 = 7 * 7000;  // rows of more than one read of the MID file
  const Case cases[] = {
      {"every kind", kHead + Objects(n), rows},
      {"fewer rows than objects", kHead + Objects(n), Rows(ObjectCount(n) / 2)},
      {"a row split by a chunk's end", kHead + Objects(n),
       rows + "\"no end\n"},  // a row after the last object is never read
      {"no CR", WithoutCr(kHead + Objects(n)), rows},
      {"no CR and no last line feed", WithoutCr(kHead + Objects(n) + "Point 1 1"), rows},
      {"no CR in either file", WithoutCr(kHead + Objects(n)), WithoutCr(rows)},
      {"no CR, a row split by a chunk's end", WithoutCr(kHead + Objects(n)),
       WithoutCr(rows) + "\"no end\n"},
      {"no CR, rows without a last line feed", WithoutCr(kHead + Objects(n)),
       WithoutCr(Rows(ObjectCount(n) - 1)) + "\"last\nrow\",1,2"},
      {"no CR, a byte order mark", WithoutCr(kHead + Objects(n)), "\xEF\xBB\xBF" + WithoutCr(rows)},
      {"several reads of the file", WithoutCr(kHead + Objects(many)), Rows(ObjectCount(many)),
       4096},
      {"several reads, CR in some", WithoutCr(kHead + Objects(many)) + Objects(n),
       Rows(ObjectCount(many + n)), 4096},
      {"several reads of both files, CR in later rows", WithoutCr(kHead + Objects(many2)),
       WithoutCr(Rows(ObjectCount(many))) + Rows(ObjectCount(many2 - many)), 4096},
      {"points", kHead + Points(3000), Rows(3000), 512},
      {"points, fewer rows than objects", kHead + Points(3000), Rows(2000), 512},
      {"points, then other kinds", kHead + Points(3000) + Objects(n), Rows(3000 + ObjectCount(n)),
       512},
      {"points without columns", "Version 300\nDelimiter \",\"\nData\n\n" + Points(3000), "", 512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    Outcome one = Import(dir, c.mif, c.mid, 1);
    ASSERT_EQ(one.error, "");
    ASSERT_FALSE(one.hub.empty());
    for (int threads : {2, 8}) {
      Outcome more = Import(dir, c.mif, c.mid, threads, c.chunkBytes);
      EXPECT_EQ(more.error, "") << threads;
      EXPECT_TRUE(one.hub == more.hub) << threads;
      EXPECT_EQ(more.messages, one.messages) << threads;
    }
  }
}

TEST(MifParallel, AFailureInALaterChunkIsTheOneOfOneThread) {
  struct Case {
    const char* what;
    std::string mif, mid;
  };
  const int n = 140;
  const std::string rows = Rows(ObjectCount(n));
  const Case cases[] = {
      {"a word among coordinates",
       kHead + Objects(n) + "Pline 3\n1 2\n3 4\nPen (1,2,0)\n" + Objects(20), rows + Rows(30)},
      {"a word among coordinates, no CR",
       WithoutCr(kHead + Objects(n) + "Pline 3\n1 2\n3 4\nPen (1,2,0)\n" + Objects(20)),
       rows + Rows(30)},
      {"a count out of range", kHead + Objects(n) + "Region 1\n -5\n" + Objects(20),
       rows + Rows(30)},
      {"a quoted value not closed", kHead + Objects(n) + "Point 1 1\n",
       rows + "\"open, 1, 2\nand on\n"},
      {"a quoted value not closed, no CR", WithoutCr(kHead + Objects(n)) + "Point 1 1\n",
       WithoutCr(rows) + "\"open, 1, 2\nand on\n"},
      {"a point that is no number after many", kHead + Points(3000) + "Point 1 x\n" + Points(50),
       Rows(3051)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    Outcome one = Import(dir, c.mif, c.mid, 1);
    ASSERT_NE(one.error, "");
    for (int threads : {2, 8}) {
      Outcome more = Import(dir, c.mif, c.mid, threads);
      EXPECT_EQ(more.error, one.error) << threads;
      EXPECT_EQ(more.hub, "") << threads;
      EXPECT_EQ(more.messages, one.messages) << threads;
    }
  }
}

}  // namespace
}  // namespace vecconv::test
