// Whole conversions on one thread and on four: the same bytes, and the same error.
#include <gtest/gtest.h>

#include <string>

#include "TestUtil.h"
#include "app/Driver.h"
#include "platform/Error.h"
#include "platform/Pipeline.h"

namespace vecconv::test {
namespace {

// Points and lines on two layers, enough for several blocks and a hub of a few MiB; a point's
// x is NaN when badPoint is given.
std::string Drawing(int badPoint = -1) {
  std::string dxf = "0\nSECTION\n2\nENTITIES\n";
  for (int i = 1; i <= 30000; ++i) {
    std::string x = i == badPoint ? "nan" : std::to_string(i * 0.5);
    dxf += "0\nPOINT\n8\nA\n10\n" + x + "\n20\n" + std::to_string(i / 3.0) + "\n";
    if (i % 3 == 0)
      dxf += "0\nLINE\n8\nB\n10\n" + std::to_string(i) + "\n20\n1.25\n11\n" +
             std::to_string(i + 7) + "\n21\n-3.5\n";
  }
  return dxf + "0\nENDSEC\n0\nEOF\n";
}

// The target's files, or the error's message.
std::string Convert(const std::string& source, const std::string& target, const char* tag,
                    int threads) {
  SetConversionThreads(threads);
  std::string result;
  try {
    RunConversion({source, target, "dxf", tag});
    if (std::string(tag) == "vct") {
      result = ReadFile(target);
    } else {
      for (const char* name : {"/AP.MIF", "/AP.MID", "/BL.MIF", "/BL.MID"})
        result += ReadFile(target + name);
    }
  } catch (const Error& e) {
    result = std::string("error: ") + e.what();
  }
  SetConversionThreads(0);
  return result;
}

TEST(Threads, ConversionsGiveTheSameBytesAndErrors) {
  ScratchDir dir;
  WriteFile(dir.File("good.dxf"), Drawing());
  WriteFile(dir.File("bad.dxf"), Drawing(20000));
  for (const char* tag : {"vct", "mif"}) {
    const std::string one =
        Convert(dir.File("good.dxf"), dir.File(std::string("1.") + tag), tag, 1);
    ASSERT_GT(one.size(), 1000000u) << tag;
    EXPECT_TRUE(one == Convert(dir.File("good.dxf"), dir.File(std::string("4.") + tag), tag, 4))
        << tag;
    const std::string bad = Convert(dir.File("bad.dxf"), dir.File(std::string("b.") + tag), tag, 1);
    EXPECT_NE(bad.find("feature 20000 of layer AP: a coordinate is not a finite number"),
              std::string::npos)
        << bad;
    EXPECT_EQ(bad, Convert(dir.File("bad.dxf"), dir.File(std::string("b.") + tag), tag, 4));
  }
}

}  // namespace
}  // namespace vecconv::test
