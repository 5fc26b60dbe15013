// Lines and numbers of E00 text, and the expansion of compressed E00.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

#include "TestUtil.h"
#include "formats/coverage/E00Input.h"
#include "platform/Error.h"

namespace vecconv::test {
namespace {

struct ExpandCase {
  // Becomes the gtest parameter name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  // The test adds the head line and a closing line break; a break inside the stream is only a
  // stored one and must not show up in the expanded line.
  const char* stored;  // the compressed stream after the head line
  // Text after the first ~} is not compared: "~}x~}" expects an empty line, and the x belongs to
  // the next one.
  const char* line;    // its first expanded line
};

// Streams as e00conv writes them (FULL packs numbers, PARTIAL only blanks and line ends).
const ExpandCase kExpandCases[] = {
    {"blank_run", "~ )1~}", "         1"},
    {"short_blanks_kept", "ab  c~ #d~}", "ab  c   d"},
    {"empty_line", "~}x~}", ""},
    {"tilde", "a~~b~}", "a~b"},
    {"exponent_plus", "~1S!!!! ~1+!!!\"~}", "5.0000000E+00 1.0000000E+01"},
    {"negative_exponent_minus", "-~@-CYo&~}", "-1.2345678E-05"},
    {"odd_digit_count", "~N-CS~}", "12345"},
    {"decimal_point", "~$-CY~}", "123.456"},
    {"pair_above_91", "~N}({.+~}", "9990131"},
    {"number_then_literal", "~\"-S!!~E+011~}", "1.2500000E+011"},
    {"touching_numbers", "~P-CS~-~Odz!~}", "12.345-6.7890"},
    {"number_then_tilde", "~O-S~~ ~~x~}", "1.25~ ~x"},
    {"number_then_blank_run", "~O-S~ #~~}~}", "1.25   ~}"},
    {"stored_line_breaks_anywhere", "~\n )1~ )2~\n}", "         1         2"},
    {"number_across_stored_lines", "~1S!!\n!! x~}", "5.0000000E+00 x"},
};

class E00Expand : public testing::TestWithParam<ExpandCase> {};

TEST_P(E00Expand, GivesTheUncompressedLine) {
  ScratchDir dir;
  WriteFile(dir.File("c.e00"), std::string("EXP  1 /X.E00\n") + GetParam().stored + "\n");
  E00Input in(dir.File("c.e00"));
  EXPECT_TRUE(in.compressed());
  std::string_view line;
  ASSERT_TRUE(in.NextLine(line));
  EXPECT_EQ(line, GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(Cases, E00Expand, testing::ValuesIn(kExpandCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Drains the reader. The constructor has already taken the head line, so the result starts with
// the second line, and each view is copied to outlive the reader.
std::vector<std::string> Lines(const std::string& path) {
  E00Input in(path);
  std::vector<std::string> lines;
  std::string_view line;
  while (in.NextLine(line)) lines.emplace_back(line);
  return lines;
}

// Whole files: both compression levels of e00conv expand to the uncompressed file.
TEST(E00Expand, CompressedFixturesExpandToTheUncompressedFile) {
  std::vector<std::string> plain = Lines(DataPath("e00/square.e00"));
  // Without a minimum length, a reader that returned no lines would pass, since empty lists
  // compare equal.
  ASSERT_GT(plain.size(), 80u);
  EXPECT_EQ(Lines(DataPath("e00/square_full.e00")), plain);
  EXPECT_EQ(Lines(DataPath("e00/square_partial.e00")), plain);
}

TEST(E00Expand, DamagedEscapesAreErrorsWithTheLine) {
  ScratchDir dir;
  for (const char* stored : {"ok~}~{", "ok~}~", "ok~}~1}"}) {
    WriteFile(dir.File("c.e00"), std::string("EXP  1 /X.E00\n") + stored + "\n");
    E00Input in(dir.File("c.e00"));
    std::string_view line;
    // The intact "ok" line must still come out; the damage may surface only when the next line is
    // expanded. A quiet end of input there also counts as a failure.
    ASSERT_TRUE(in.NextLine(line));
    try {
      in.NextLine(line);
      ADD_FAILURE() << stored;
    } catch (const FormatError& e) {
      EXPECT_EQ(e.line(), 3) << stored;
    }
  }
}

TEST(E00Input, HeadLineMustBeEXPWithAKnownFlag) {
  ScratchDir dir;
  // In turn: an empty line, lower case, another keyword, an unknown flag and no flag at all.
  for (const char* head : {"", "exp  0 /X.E00", "ARC  2", "EXP  2 /X.E00", "EXP /X.E00"}) {
    WriteFile(dir.File("x.e00"), std::string(head) + "\nEOS\n");
    EXPECT_THROW(E00Input in(dir.File("x.e00")), FormatError) << head;
  }
  EXPECT_THROW(E00Input in(dir.File("missing.e00")), FileError);
}

// A sign after a digit starts a new number, while one after the exponent letter belongs to it:
// "-2-1.0000000E+02" gives -2 and -100. The carriage return must not disturb the last field.
TEST(E00Input, FreeFormatNumbersSplitWhereFieldsTouch) {
  ScratchDir dir;
  WriteFile(dir.File("x.e00"),
            "EXP  0 /X.E00\n"
            "         1        -2-1.0000000E+02-3.50000000000000E+01\r\n"
            "\n"
            " 7.5D+01 +4 12\n");
  E00Input in(dir.File("x.e00"));
  EXPECT_EQ(in.Int("t"), 1);
  EXPECT_EQ(in.Int("t"), -2);
  EXPECT_DOUBLE_EQ(in.Real("t"), -100.0);
  EXPECT_DOUBLE_EQ(in.Real("t"), -35.0);
  EXPECT_DOUBLE_EQ(in.Real("t"), 75.0);  // across the blank line
  EXPECT_EQ(in.Int("t"), 4);
  EXPECT_EQ(in.lineNumber(), 4);
  EXPECT_EQ(in.Int("t"), 12);
  try {
    // The argument is the wording the error message uses for the place where the input ended.
    in.Int("the ARC section");
    ADD_FAILURE();
  } catch (const FormatError& e) {
    EXPECT_NE(std::string(e.what()).find("ends inside the ARC section"), std::string::npos);
  }
}

// Reals in every layout a writer gives them, read as strtod reads them, to the bit.
TEST(E00Input, RealsReadAsStrtodReadsThem) {
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> coordinate(-5e6, 5e6);
  std::vector<std::string> texts = {"0.0",
                                    "-0.0",
                                    "1.5E",
                                    "2.5D-03",
                                    "1E+400",
                                    "1e-400",
                                    "+7.25E+1",
                                    ".5",
                                    "12.",
                                    "0.00000000000000000001",
                                    "123456789012345678901234567890",
                                    "9007199254740993",
                                    "1.7976931348623157E+308",
                                    "1.25E+0002",
                                    "-1.00000000000000E-09",
                                    "5.00000000000000E+36",
                                    "0.000000000000000000012345678E+05",
                                    "-0.00000000000000E+00"};
  const char* layouts[] = {"%.7E", "%.14E", "%.15E", "%.6f", "%.9g", "%.17g"};
  for (int i = 0; i < 3000; ++i) {
    char text[64];
    double value = coordinate(random);
    // A quarter of the values are scaled down by up to 2^-89, to reach small exponents. With
    // "%.6f" some of them print as plain or negative zero, for example at i = 57, where the value
    // is below 4e-11.
    if (i % 4 == 1) value = std::ldexp(value, -(i % 90));
    std::snprintf(text, sizeof text, layouts[i % 6], value);
    texts.push_back(text);
  }
  std::string file = "EXP  0 /X.E00\n";
  for (const std::string& t : texts) file += t + " \n";
  ScratchDir dir;
  WriteFile(dir.File("x.e00"), file);
  E00Input in(dir.File("x.e00"));
  for (const std::string& t : texts) {
    // strtod does not know the exponent letter D, so only this copy gets an E; the file keeps the
    // D.
    std::string c = t;
    for (char& ch : c)
      if (ch == 'D') ch = 'E';
    double expected = std::strtod(c.c_str(), nullptr);
    // A zero result counts as underflow only if a nonzero digit stands before the exponent.
    // "1e-400" has its 1 at position 0, ahead of the e, and must throw; "-0.00000000000000E+00"
    // has no such digit, so both searches compare npos or less and it is read as a value.
    if (std::isinf(expected) || (expected == 0 && c.find_first_of("123456789") < c.find('e') &&
                                 c.find_first_of("123456789") < c.find('E'))) {
      // Out of range either way: an error, not a value.
      EXPECT_THROW(in.Real("t"), FormatError) << t;
      // Leaves the rejected text behind, so that the next number read is the next entry of the
      // list.
      in.SkipRest();
      continue;
    }
    double got = in.Real("t");
    // Compares bits because == would accept 0.0 for -0.0.
    EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << t << " " << got;
    in.SkipRest();
  }
}

// Fixed-width fields that touch: a sign starts the next number, whatever way each is read.
TEST(E00Input, TouchingRealsSplitAtTheSign) {
  ScratchDir dir;
  WriteFile(dir.File("x.e00"),
            "EXP  0 /X.E00\n 1.00000000000000E+02-2.50000000000000E-01-3.5D+01+4.0E+003\n");
  E00Input in(dir.File("x.e00"));
  // Exact comparison works here, since all four values have exact binary forms.
  EXPECT_EQ(in.Real("t"), 100.0);
  EXPECT_EQ(in.Real("t"), -0.25);
  EXPECT_EQ(in.Real("t"), -35.0);
  EXPECT_EQ(in.Real("t"), 4000.0);
  EXPECT_TRUE(in.RestIsBlank());
}

TEST(E00Input, TextIsNotANumber) {
  ScratchDir dir;
  WriteFile(dir.File("x.e00"), "EXP  0 /X.E00\n   12 abc\n 99999999999\n");
  E00Input in(dir.File("x.e00"));
  EXPECT_EQ(in.Int("t"), 12);
  EXPECT_THROW(in.Real("t"), FormatError);
  // Without this the next read would start at "abc" and could throw for that instead of for the
  // range.
  in.SkipRest();
  EXPECT_THROW(in.Int("t"), FormatError);  // beyond 32 bits
}

// Long texts continue on the next line; a shorter line counts as padded with blanks.
TEST(E00Input, TextSpansLinesOf80) {
  ScratchDir dir;
  std::string eighty(80, 'x');
  WriteFile(dir.File("x.e00"),
            "EXP  0 /X.E00\n" + eighty + "\nabc\nshort\n" + eighty + "yz\nnext\n");
  E00Input in(dir.File("x.e00"));
  // 80 characters come from the first line and 5 from the second, where "abc" is filled up with
  // two blanks.
  EXPECT_EQ(in.Text(85, "t"), eighty + "abc  ");
  // Each text starts on a fresh line, and the unread "rt" is dropped before the next one.
  EXPECT_EQ(in.Text(3, "t"), "sho");
  EXPECT_EQ(in.Text(82, "t"), eighty + "yz");  // a line longer than 80, taken whole
  std::string_view line;
  ASSERT_TRUE(in.NextLine(line));
  EXPECT_EQ(line, "next");
}

}  // namespace
}  // namespace vecconv::test
