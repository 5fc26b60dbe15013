// Line reading, atomic output and the lenient number conversions.
#include "platform/TextFile.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>

#include "TestUtil.h"
#include "platform/ByteOrder.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/Limits.h"

namespace vecconv::test {
namespace {

std::vector<std::string> Lines(const std::string& bytes) {
  ScratchDir dir;
  WriteFile(dir.File("f"), bytes);
  TextReader r(dir.File("f"));
  std::vector<std::string> out;
  std::string_view line;
  while (r.ReadRawLine(line)) out.emplace_back(line);
  return out;
}

TEST(TextReader, LinesOfEveryLengthAcrossBufferRefills) {
  // Line feeds at every place within a block of sixteen bytes, and lines cut by the 1 MiB
  // buffer's end; a CR inside a line stays.
  std::vector<std::string> expected;
  std::string bytes;
  for (int i = 0; bytes.size() < (5u << 19); ++i) {
    std::string line(static_cast<std::size_t>(i % 41), static_cast<char>('a' + i % 26));
    if (i % 7 == 3 && line.size() >= 3) line[line.size() / 2] = '\r';
    bytes += line;
    bytes += i % 3 == 0 ? "\r\n" : "\n";
    expected.push_back(std::move(line));
  }
  bytes += "last";
  expected.emplace_back("last");
  EXPECT_EQ(Lines(bytes), expected);
}

TEST(TextReader, LineEnds) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Lines("a\r\nb\nc"), (V{"a", "b", "c"}));  // crlf, lf, no final newline
  EXPECT_EQ(Lines("\n\nx\n"), (V{"", "", "x"}));
  EXPECT_EQ(Lines(""), V{});
  std::string huge(3 << 20, 'y');  // longer than the read buffer: still one line
  EXPECT_EQ(Lines("a\n" + huge + "\nb\n"), (V{"a", huge, "b"}));
}

TEST(TextReader, TellAndSeekReturnToALine) {
  ScratchDir dir;
  WriteFile(dir.File("f"), "one\ntwo\nthree\n");
  TextReader r(dir.File("f"));
  std::string_view line;
  r.ReadRawLine(line);
  std::int64_t at = r.Tell();
  r.ReadRawLine(line);
  r.ReadRawLine(line);
  EXPECT_FALSE(r.ReadRawLine(line));
  r.Seek(at, 1);
  ASSERT_TRUE(r.ReadRawLine(line));
  EXPECT_EQ(line, "two");
  EXPECT_EQ(r.lineNumber(), 2);
}

TEST(OutputFile, CommitModeShowsTheFileOnlyWhenClosed) {
  ScratchDir dir;
  std::string path = dir.File("t.txt");
  {
    TextWriter w(path, LineEnd::CrLf, OutputFile::Mode::Commit);
    w.Line("half");
    EXPECT_FALSE(FileExists(path));
  }  // never closed: as after a failure
  EXPECT_FALSE(FileExists(path));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  {
    TextWriter w(path, LineEnd::CrLf, OutputFile::Mode::Commit);
    w.Line("x").Fixed(1.0 / 3).Put(' ').Integer(-42).EndLine();
    w.Close();
  }
  EXPECT_EQ(ReadFile(path), "x\r\n0.333333 -42\r\n");
  EXPECT_THROW(TextWriter(dir.File("no/such/dir/f")), FileError);
}

TEST(OutputFile, AppendedFileFollowsTheBufferedBytes) {
  // The copy, and a piece written through, go past the stream's buffer: what was written
  // before must come first, and what is written after must come after it.
  ScratchDir dir;
  std::string tail(3 << 20, 'x');
  for (std::size_t i = 0; i < tail.size(); i += 4099) tail[i] = '\n';
  WriteFile(dir.File("part"), "skip" + tail);
  std::string path = dir.File("whole");
  {
    OutputFile out(path);
    out.Write("head");
    out.AppendFrom(dir.File("part"), 4);
    EXPECT_EQ(out.Tell(), static_cast<std::int64_t>(4 + tail.size()));
    out.Write("end");
    out.AppendFrom(dir.File("part"), 5, 9);  // a range
    EXPECT_THROW(out.AppendFrom(dir.File("none")), FileError);
    EXPECT_THROW(out.AppendFrom(dir.File("part"), 4, 8 + static_cast<std::int64_t>(tail.size())),
                 FileError);  // past its end
    out.Close();
  }
  EXPECT_EQ(ReadFile(path).substr(0, 4 + tail.size() + 7),
            "head" + tail + "end" + tail.substr(1, 4));
  {
    OutputFile out(path);
    out.Write("head");
    out.WriteThrough(tail.substr(0, 100000));
    out.WriteThrough("");
    EXPECT_EQ(out.Tell(), 100004);
    out.Write("end");
    out.Close();
  }
  EXPECT_EQ(ReadFile(path), "head" + tail.substr(0, 100000) + "end");
}

TEST(Numbers, FixedMatchesPrintf) {
  for (double v : {0.0, -0.0, 1.5, -2.25e-7, 123456789.123456789, 1e300, 0.0000005, 2.5e-6}) {
    std::string s;
    AppendFixed(s, v);
    EXPECT_EQ(s, StringPrintf("%lf", v));
    s.clear();
    AppendFixed(s, v, 3);
    EXPECT_EQ(s, StringPrintf("%.3f", v));
  }
}

TEST(Numbers, CoordinatesAreTheirNumbersAndTextsInTurn) {
  const std::string longText(100, 'x');  // longer than the room kept for the texts
  for (double v : {0.0, -0.0, 1.5, -2.25e-7, 123456789.123456789, -1e300, 2.5e-6}) {
    for (const std::string& between : {std::string(" "), longText}) {
      std::string s = "head";
      AppendCoordinates(s, v, between, -v / 3, "\r\n" + between);
      EXPECT_EQ(s, "head" + StringPrintf("%f", v) + between + StringPrintf("%f", -v / 3) + "\r\n" +
                       between);
    }
  }
  // A run gives what its points give one at a time: texts of 16 bytes and longer, numbers of
  // the slow path, and more text than is put together before an append.
  std::vector<double> xyz;
  for (int repeat = 0; repeat < 300; ++repeat)
    for (double v : {0.0, -0.0, 1.5, -2.25e-7, 123456789.123456789, -1e300, 2.5e-6})
      xyz.insert(xyz.end(), {v, -v / 3, 7.0});
  for (const std::string& between :
       {std::string(" "), std::string(16, 'b'), std::string(17, 'b')}) {
    for (const std::string& after : {std::string("\r\n"), std::string(16, 'a'), longText}) {
      std::string one = "head";
      for (std::size_t i = 0; i < xyz.size(); i += 3)
        AppendCoordinates(one, xyz[i], between, xyz[i + 1], after);
      std::string run = "head";
      AppendCoordinateRun(run, xyz.data(), xyz.size() / 3, 3, between, after);
      EXPECT_TRUE(run == one) << between.size() << " " << after.size();
    }
  }
}

TEST(Numbers, FixedAndParseAgreeWithTheCLibraryOnManyValues) {
  // Coordinates, attribute values, halfway cases and extremes, against printf and strtod.
  std::uint64_t state = 88172645463325252ULL;
  auto next = [&] {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    return state;
  };
  std::vector<double> values = {0.5e-6, 1.5e-6, 2.5e-6, 0.0000025, 1e-7,  4503599627370495.5, 1e15,
                                1e22,   1e300,  5e-324, 0.125,     2.675, -1.0000005};
  for (int i = 0; i < 20000; ++i) {
    double u = static_cast<double>(next() >> 11) / 9007199254740992.0;  // [0, 1)
    double scale = std::pow(10.0, static_cast<int>(next() % 16) - 6);
    values.push_back((next() & 1 ? -1 : 1) * u * scale);
    std::uint64_t bits = next();
    double any;
    std::memcpy(&any, &bits, sizeof any);
    if (std::isfinite(any)) values.push_back(any);
  }
  // Around every digit count of the whole part, and halfway cases that round up a 9.
  for (int k = 0; k < 19; ++k) {
    const double p = std::pow(10.0, k);
    for (double v : {p, p - 1, p - 0.5, p - 0.0005, p - 0.0000005, p + 0.5}) {
      values.push_back(v);
      values.push_back(-v);
    }
  }
  // Digits just after a number's end must not be taken for its own.
  auto parsedAlone = [](const std::string& text) {
    const std::string padded = text + "98765432";
    return ParseDouble(std::string_view(padded).substr(0, text.size()));
  };
  for (double v : values) {
    for (int decimals = 0; decimals <= 9; ++decimals) {
      std::string s;
      AppendFixed(s, v, decimals);
      ASSERT_EQ(s, StringPrintf("%.*f", decimals, v)) << decimals;
    }
    for (const char* format :
         {"%.6f", "%.17g", "%.3f", "%.0f", "%.9f", "%.1f", "%.14E", "%.7E", "%.3e"}) {
      const std::string text = StringPrintf(format, v);
      const double expected = std::strtod(text.c_str(), nullptr);
      ASSERT_EQ(ParseDouble(text), expected) << text;
      ASSERT_EQ(parsedAlone(text), expected) << text;
      ASSERT_EQ(parsedAlone("  " + text + " x"), expected) << text;
    }
    const std::string integer = StringPrintf("%.0f", std::fmod(v, 1e19));
    ASSERT_EQ(ParseLong(integer), std::strtol(integer.c_str(), nullptr, 10)) << integer;
  }
}

TEST(Numbers, IntegersMatchPrintfAtEveryDigitCount) {
  // Numbers below 1000 come from a table, the rest from to_chars: both sides of every power of
  // ten, the table's edge included, and the extremes.
  std::vector<long long> values = {0, LLONG_MAX, LLONG_MIN, LLONG_MIN + 1};
  for (long long p = 1; p <= 1000000000000000000LL / 10; p *= 10) {
    for (long long v : {p - 1, p, p + 1, 2 * p - 1, 10 * p - 1, 10 * p, 10 * p + 1}) {
      values.push_back(v);
      values.push_back(-v);
    }
  }
  for (long long v : values) {
    char buf[kIntegerRoom];
    const std::string expected = StringPrintf("%lld", v);
    ASSERT_EQ(std::string(buf, FormatIntegerInto(buf, v)), expected);
  }
}

struct ParseCase {
  const char* text;
  double real;
  long integer;
};

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, AsTheCLibraryWould) {
  EXPECT_DOUBLE_EQ(ParseDouble(GetParam().text), GetParam().real) << GetParam().text;
  EXPECT_EQ(ParseLong(GetParam().text), GetParam().integer) << GetParam().text;
}

const ParseCase kParse[] = {
    {"12", 12, 12},
    {" 2.5", 2.5, 2},
    {"+3.0e2", 300, 3},
    {"-7x", -7, -7},
    {"", 0, 0},
    {"abc", 0, 0},
    {"\t-0.5", -0.5, 0},
    {"1,2", 1, 1},
    // Out of range: the nearest value, as strtol gives (never a negated LONG_MIN).
    {"-9223372036854775808", -9223372036854775808.0, LONG_MIN},
    {"-9223372036854775809", -9223372036854775809.0, LONG_MIN},
    {"9223372036854775808", 9223372036854775808.0, LONG_MAX},
    {"99999999999999999999999", 1e23, LONG_MAX},
};

INSTANTIATE_TEST_SUITE_P(Cases, ParseTest, ::testing::ValuesIn(kParse));

// A coordinate line is taken whole only when it is nothing but plain decimals and separators;
// anything else is left to the splitting reader.
struct DecimalsCase {
  const char* name;
  const char* text;
  int count;
  bool whole;
  double x, y;
};

class PlainDecimalsTest : public ::testing::TestWithParam<DecimalsCase> {};

TEST_P(PlainDecimalsTest, TakesOnlyTheWrittenForm) {
  const DecimalsCase& c = GetParam();
  double values[2] = {0, 0};
  ASSERT_EQ(ParsePlainDecimals(c.text, ',', values, c.count), c.whole);
  if (!c.whole) return;
  EXPECT_EQ(values[0], c.x);
  if (c.count > 1) {
    EXPECT_EQ(values[1], c.y);
  }
}

const DecimalsCase kDecimals[] = {
    {"pair", "120.035203,38.029429", 2, true, 120.035203, 38.029429},
    {"negative_and_whole", "-0.5,7", 2, true, -0.5, 7},
    {"one", "3.25", 1, true, 3.25, 0},
    {"blank_after_separator", "1.5, 2.5", 2, false, 0, 0},
    {"trailing_separator", "1.5,2.5,", 2, false, 0, 0},
    {"one_value_short", "1.5", 2, false, 0, 0},
    {"one_value_more", "1.5,2.5,3.5", 2, false, 0, 0},
    {"exponent", "1e5,2", 2, false, 0, 0},
    {"plus_sign", "+1,2", 2, false, 0, 0},
    {"empty_value", "1,", 2, false, 0, 0},
    {"twenty_digits", "12345678901234567890,1", 2, false, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, PlainDecimalsTest, ::testing::ValuesIn(kDecimals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Numbers, IntegersAndCountsStayDefinedOnAnyValue) {
  EXPECT_EQ(ParseInt("-9223372036854775808"), INT_MIN);
  EXPECT_EQ(ParseInt("4294967297"), INT_MAX);
  const double nan = std::nan("");
  EXPECT_EQ(ClampToInteger<int>(nan, 1, 360), 1);
  EXPECT_EQ(ClampToInteger<int>(1e30, 1, 360), 360);
  EXPECT_EQ(ClampToInteger<long>(-1e30, 0, 10), 0);
  EXPECT_EQ(ClampToInteger<int>(7.9, 1, 360), 7);
  long count = -1;
  for (double bad : {nan, -1.0, 1e30, 2.5, HUGE_VAL})
    EXPECT_FALSE(CountFrom(bad, 1000, count)) << bad;
  EXPECT_TRUE(CountFrom(1000, 1000, count));
  EXPECT_EQ(count, 1000);
}

// A binary or endless file read as text fails on its first line instead of taking the memory.
TEST(TextReader, RefusesALineLongerThanTheCap) {
  ScratchDir dir;
  std::string path = dir.File("long.txt");
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs("short\n", f);
    std::string chunk(1 << 20, 'x');
    for (std::size_t i = 0; i <= kMaxLineBytes / chunk.size(); ++i)
      std::fwrite(chunk.data(), 1, chunk.size(), f);
    std::fclose(f);
  }
  TextReader in(path);
  std::string_view line;
  ASSERT_TRUE(in.ReadRawLine(line));
  try {
    in.ReadRawLine(line);
    FAIL() << "no error";
  } catch (const FormatError& e) {
    EXPECT_EQ(e.line(), 2);
    EXPECT_NE(std::string(e.what()).find("long.txt:2: a line longer than 64 MiB"),
              std::string::npos)
        << e.what();
  }
}

TEST(Texts, TrimAndCaseInsensitivePrefix) {
  EXPECT_EQ(Trim(" \t a b \r\n"), "a b");
  EXPECT_TRUE(StartsWithNoCase("headbegin", "HeadBegin", 9));
  EXPECT_TRUE(StartsWithNoCase("MinXY", "MinX", 4));
  EXPECT_FALSE(StartsWithNoCase("Min", "MinX", 4));
}

TEST(ByteOrder, RoundTripsAndSwaps) {
  unsigned char b[8];
  StoreI32Be(b, -2);
  EXPECT_EQ(LoadI32Be(b), -2);
  EXPECT_EQ(b[0], 0xFF);
  StoreF64Le(b, 1234.5);
  EXPECT_EQ(LoadF64Le(b), 1234.5);
  StoreU32Le(b, 9994);
  EXPECT_EQ(SwapBytes32(static_cast<std::int32_t>(LoadU32Le(b))), LoadI32Be(b));
  EXPECT_EQ(SwapBytes32(0x0000270A), 0x0A270000);
}

}  // namespace
}  // namespace vecconv::test
