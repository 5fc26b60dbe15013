// GBK texts as XML content, and coordinates that read back as the same numbers.
#include "formats/fml/FmlText.h"

#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace vecconv::fml {
namespace {

struct EscapeCase {
  const char* name;
  std::string text;
  bool attribute;
  const char* expected;
};

const std::array kEscapeCases = {
    EscapeCase{"markup", "a&b<c>d", false, "a&amp;b&lt;c&gt;d"},
    EscapeCase{"cdata_end", "]]>", false, "]]&gt;"},
    EscapeCase{"quotes_in_text", "say \"hi\" 'x'", false, "say \"hi\" 'x'"},
    EscapeCase{"quotes_in_attribute", "a\"b'c", true, "a&quot;b'c"},
    EscapeCase{"white_space_in_attribute", "a\tb\nc\rd", true, "a&#9;b&#10;c&#13;d"},
    EscapeCase{"cr_in_text", "a\tb\rc", false, "a\tb&#13;c"},
    // 镕 (E9 46) lies outside GB2312; its trail byte is the letter F.
    EscapeCase{"gbk_outside_gb2312", "\xE9\x46<", false, "\xE9\x46&lt;"},
    // A trail byte that looks like a markup character would be no trail byte at all.
    EscapeCase{"trail_byte_like_ascii", "\xB1\x40\x81\x7E", false, "\xB1\x40\x81\x7E"},
    EscapeCase{"user_defined_area", "\xAA\xA1\xFE\xFE", false, "\xAA\xA1\xFE\xFE"},
    EscapeCase{"lead_byte_at_end", "ab\xB1", false, "ab&#xFFFD;"},
    EscapeCase{"lead_byte_before_markup", "\xB1<", false, "&#xFFFD;&lt;"},
    EscapeCase{"lead_byte_before_trail_7f", "\xB1\x7F", false, "&#xFFFD;\x7F"},
    EscapeCase{"byte_ff", "a\xFF", false, "a&#xFFFD;"},
    EscapeCase{"euro_of_cp936", "\x80", false, "&#x20AC;"},
    EscapeCase{"control_characters", std::string("a\0b\x01\x1F", 5), false,
               "a&#xFFFD;b&#xFFFD;&#xFFFD;"},
};

class EscapeTest : public testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeTest, Escapes) {
  std::string out = "<";
  AppendXmlText(out, GetParam().text, GetParam().attribute);
  EXPECT_EQ(out, std::string("<") + GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Fml, EscapeTest, testing::ValuesIn(kEscapeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FmlCoordinate, ReadsBackAsTheSameNumber) {
  for (double v :
       {500100.5, 4200100.25, -0.000001, 0.1 + 0.2, 12.0, 1e20, -123456789.123456789, 5e-324}) {
    std::string text;
    AppendCoordinate(text, v);
    EXPECT_EQ(text.find_first_of("eE"), std::string::npos) << text;
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
  }
  std::string text;
  AppendCoordinate(text, 500900.0);
  EXPECT_EQ(text, "500900");
}

// The fast path must give what the general shortest form gives, on coordinates as the hub holds
// them (a few decimals, any magnitude), on arbitrary doubles and on the edges of its reach.
TEST(FmlCoordinate, EqualsTheGeneralShortestForm) {
  std::mt19937_64 random(16);
  std::vector<double> values = {
      0.0, -0.0, 1.0, 0.5, 0.1, 1e-9, -1e-10, 9.5e-10, 1e15, 4503599627370495.5, 9007199254740993.0,
      8388608.1, 8388607.9, 2.5e-7, 123456789.000001,
      // The reach of six decimals in one multiplication: below 10^8,
      // and off halfway between two of its units.
      99999999.999999, 99999999.9999995, 1e8, 0.0000005, -0.0000015, 1.0000005};
  for (int i = 0; i < 200000; ++i) {
    int decimals = static_cast<int>(random() % 12);
    double whole = static_cast<double>(random() % 100000000000ULL) / std::pow(10.0, random() % 12);
    double v = std::round(whole * std::pow(10.0, decimals)) / std::pow(10.0, decimals);
    values.push_back(random() % 2 ? -v : v);
    std::uint64_t bits = random();
    double any;
    std::memcpy(&any, &bits, sizeof any);
    if (std::isfinite(any)) values.push_back(any);
  }
  for (double v : values) {
    char buffer[400];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed);
    std::string text;
    AppendCoordinate(text, v);
    ASSERT_EQ(text, std::string(buffer, r.ptr)) << v;
  }
}

}  // namespace
}  // namespace vecconv::fml
