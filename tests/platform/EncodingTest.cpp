// Encoding marks, the transcoding of source texts into GBK with its losses, and names fitted
// to a limit.
#include "platform/Encoding.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/Names.h"
#include "platform/Progress.h"

namespace vecconv::test {
namespace {

// 城关镇 and Москва in UTF-8, CP1251 and GBK.
constexpr char kTownUtf8[] = "\xE5\x9F\x8E\xE5\x85\xB3\xE9\x95\x87";
// Three characters, taking nine bytes in UTF-8 and six in GBK.
constexpr char kTownGbk[] = "\xB3\xC7\xB9\xD8\xD5\xF2";
// Six letters: twelve bytes here, six in CP1251 and again twelve in GBK, which has Cyrillic
// letters as two-byte characters.
constexpr char kMoscowUtf8[] = "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0";
constexpr char kMoscowCp1251[] = "\xCC\xEE\xF1\xEA\xE2\xE0";
constexpr char kMoscowGbk[] = "\xA7\xAE\xA7\xE0\xA7\xE3\xA7\xDC\xA7\xD3\xA7\xD1";

// One table serves four kinds of mark, since each row carries the function that reads it. An empty
// encoding means that the mark says nothing.
struct MarkCase {
  const char* name;
  std::string (*read)(std::string_view);
  const char* mark;
  const char* encoding;
};

// Gives the language driver reader the signature the table needs: the mark is written in
// hexadecimal, so "4D" becomes the byte 0x4D.
std::string Driver(std::string_view id) {
  return EncodingOfLanguageDriver(
      static_cast<unsigned char>(std::stoi(std::string(id), nullptr, 16)));
}

// The marks vary in blanks, line ends and letter case, none of which may matter: " 936 " gives GBK
// and "windowscyrillic" gives CP1251.
const std::array kMarks = {
    MarkCase{"cpg_utf8", EncodingOfCodePageFile, "UTF-8\n", "UTF-8"},
    MarkCase{"cpg_number", EncodingOfCodePageFile, "1251", "CP1251"},
    MarkCase{"cpg_936_is_gbk", EncodingOfCodePageFile, " 936 ", "GBK"},
    MarkCase{"cpg_8859", EncodingOfCodePageFile, "88591", "ISO-8859-1"},
    MarkCase{"cpg_blank_says_nothing", EncodingOfCodePageFile, "  ", ""},
    MarkCase{"ldid_gbk", Driver, "4D", "GBK"},
    MarkCase{"ldid_cyrillic", Driver, "C9", "CP1251"},
    MarkCase{"ldid_zero_says_nothing", Driver, "0", ""},
    MarkCase{"mif_chinese", EncodingOfMifCharset, "WindowsSimpChinese", "GBK"},
    MarkCase{"mif_cyrillic", EncodingOfMifCharset, "windowscyrillic", "CP1251"},
    MarkCase{"mif_neutral_says_nothing", EncodingOfMifCharset, "Neutral", ""},
    MarkCase{"mif_iso", EncodingOfMifCharset, "ISO8859_5", "ISO-8859-5"},
    MarkCase{"dxf_936_is_gbk", EncodingOfDxfCodePage, "ANSI_936", "GBK"},
    MarkCase{"dxf_ansi", EncodingOfDxfCodePage, "ansi_1252", "CP1252"},
    MarkCase{"dxf_dos", EncodingOfDxfCodePage, "DOS866", "CP866"},
};

class EncodingMark : public testing::TestWithParam<MarkCase> {};

TEST_P(EncodingMark, NamesTheEncodingIconvKnows) {
  EXPECT_EQ(GetParam().read(GetParam().mark), GetParam().encoding);
}

// The row's name becomes part of the test's name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Marks, EncodingMark, testing::ValuesIn(kMarks),
                         [](const auto& info) { return std::string(info.param.name); });

class Recorder : public MessageDisplay {
 public:
  // Stores a copy, because the view need not stay valid after the call. The kind of message is
  // dropped.
  void ShowMessage(MessageKind, std::string_view text) override { texts.emplace_back(text); }
  std::vector<std::string> texts;
};

TEST(GbkTranscoder, TurnsUtf8AndCp1251IntoGbk) {
  // The second argument names the file in the loss report.
  GbkTranscoder utf8("UTF-8", "a.dbf");
  EXPECT_TRUE(utf8.active());
  EXPECT_EQ(utf8.Convert(std::string(kTownUtf8) + " / " + kMoscowUtf8),
            std::string(kTownGbk) + " / " + kMoscowGbk);
  GbkTranscoder cp1251("CP1251", "a.dbf");
  std::string text = std::string("x") + kMoscowCp1251;
  // The string grows inside the call from 7 bytes to 13: the x stays one byte and six letters take
  // two each.
  cp1251.ConvertInPlace(text);
  EXPECT_EQ(text, std::string("x") + kMoscowGbk);  // one byte a letter becomes two
  EXPECT_EQ(utf8.losses() + cp1251.losses(), 0);
}

TEST(GbkTranscoder, GbkAndNoMarkPassTextsUnchanged) {
  // The options are shared by the whole process, so tests that depend on them set them first and
  // do not rely on what ran before.
  SetEncodingOptions({});
  EXPECT_EQ(ChooseSourceEncoding(""), "GBK");
  // GB2312 is a subset of GBK, so its texts need no conversion either.
  for (const char* name : {"GBK", "cp936", "936", "GB2312"}) {
    GbkTranscoder gbk(name, "a.dbf");
    EXPECT_FALSE(gbk.active()) << name;
    EXPECT_EQ(gbk.Convert(kTownGbk), kTownGbk);
  }
}

TEST(GbkTranscoder, CountsLossesAndFailsUnlessLossyIsAsked) {
  // Æ and ø are Latin-1 letters GBK lacks; 0x81 is no character of UTF-8.
  GbkTranscoder latin1("ISO-8859-1", "a.dbf");
  // Each lost character becomes a single question mark: C6 and F8 are replaced, while FC turns
  // into the pair A8 B9.
  EXPECT_EQ(latin1.Convert("\xC6r\xF8 Z\xFCrich"), "?r? Z\xA8\xB9rich");  // ü is in GBK
  EXPECT_EQ(latin1.losses(), 2);
  // The report gives the total but describes only the first loss, by its code point and in UTF-8.
  EXPECT_EQ(latin1.LossReport(),
            "a.dbf: 2 characters of this ISO-8859-1 text cannot be written in GBK, the first: "
            "U+00C6 '\xC3\x86'");
  // With the default options losses are an error, so CheckLosses must throw, and its message must
  // name the option that permits them.
  SetEncodingOptions({});
  try {
    latin1.CheckLosses();
    FAIL() << "losses passed";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("--lossy-encoding"), std::string::npos) << e.what();
  }
  EXPECT_EQ(latin1.losses(), 0);  // counting starts again

  GbkTranscoder utf8("UTF-8", "b.mid");
  // The literal is split because a hexadecimal escape takes every hex digit that follows: written
  // together, the b would become part of the escape.
  EXPECT_EQ(utf8.Convert("a\x81"
                         "b"),
            "a?b");
  // An invalid byte has no code point, so the report shows the byte itself.
  EXPECT_NE(utf8.LossReport().find("the first: byte 0x81"), std::string::npos);
  // With the second option set, the same check sends a message and does not throw.
  SetEncodingOptions({"", true});
  Recorder messages;
  // The scope directs messages to the recorder, which is declared first and so outlives it.
  DisplayScope scope(nullptr, &messages);
  utf8.CheckLosses();
  // ASSERT stops the test here, since the next line reads the first element.
  ASSERT_EQ(messages.texts.size(), 1u);
  EXPECT_NE(messages.texts[0].find("written as '?'"), std::string::npos);
  SetEncodingOptions({});
}

TEST(GbkTranscoder, SourceEncodingOptionOverridesMarksAndUnknownNamesFail) {
  // An encoding given in the options wins over the file's own mark; with the options cleared, the
  // mark decides.
  SetEncodingOptions({"CP1251", false});
  EXPECT_EQ(ChooseSourceEncoding("UTF-8"), "CP1251");
  SetEncodingOptions({});
  EXPECT_EQ(ChooseSourceEncoding("UTF-8"), "UTF-8");
  // The constructor itself throws, so an unknown encoding is reported before any text is
  // converted.
  EXPECT_THROW(GbkTranscoder("NO-SUCH-CODE", "a.mif"), Error);
}

TEST(GbkForDisplay, ShowsGbkNamesInUtf8) {
  EXPECT_EQ(GbkForDisplay(kTownGbk), kTownUtf8);
  EXPECT_EQ(GbkForDisplay("AREA"), "AREA");
}

// The given names are taken in order from one DistinctNames, and taken lists the result expected
// for each.
struct NameCase {
  const char* name;
  std::size_t limit;
  DistinctNames::Unit unit;
  std::vector<std::string> given;
  std::vector<std::string> taken;
};

// 名 is C3 FB.
const NameCase kNameCases[] = {
    {"cut_then_numbered",
     10,
     DistinctNames::Unit::Bytes,
     {"LONGNAME_AA", "LONGNAME_AB", "longname_ac"},
     {"LONGNAME_A", "LONGNAME_1", "longname_2"}},  // letter case is kept
    {"suffix_of_two_digits_cuts_further",
     10,
     DistinctNames::Unit::Bytes,
     {"LONGNAME_X", "LONGNAME_X", "LONGNAME_X", "LONGNAME_X", "LONGNAME_X", "LONGNAME_X",
      "LONGNAME_X", "LONGNAME_X", "LONGNAME_X", "LONGNAME_X", "LONGNAME_X"},
     {"LONGNAME_X", "LONGNAME_1", "LONGNAME_2", "LONGNAME_3", "LONGNAME_4", "LONGNAME_5",
      "LONGNAME_6", "LONGNAME_7", "LONGNAME_8", "LONGNAME_9", "LONGNAM_10"}},
    {"gbk_never_split",
     10,
     DistinctNames::Unit::Bytes,
     {"\xC3\xFB\xC3\xFB\xC3\xFB\xC3\xFB\xC3\xFB\xC3\xFB",
      "\xC3\xFB\xC3\xFB\xC3\xFB\xC3\xFB\xC3\xFBX"},
     {"\xC3\xFB\xC3\xFB\xC3\xFB\xC3\xFB\xC3\xFB", "\xC3\xFB\xC3\xFB\xC3\xFB\xC3\xFB_1"}},
    {"characters_count_gbk_once",
     3,
     DistinctNames::Unit::Characters,
     {"\xC3\xFB\xC3\xFB\xC3\xFB\xC3\xFB", "AB\xC3\xFB\xC3\xFB"},
     {"\xC3\xFB\xC3\xFB\xC3\xFB", "AB\xC3\xFB"}},
    {"empty_name", 10, DistinctNames::Unit::Bytes, {"", ""}, {"_", "__1"}},
};

class NameFit : public testing::TestWithParam<NameCase> {};

// Traced for limit 10: LONGNAME_AA is cut to LONGNAME_A; LONGNAME_AB is cut to the same, so it is
// shortened to make room for _1; longname_ac clashes despite its case, finds _1 used and gets _2.
// In GBK, five characters fill the 10 bytes, so a suffix of two bytes costs one whole character.
TEST_P(NameFit, CutOnCharactersAndDistinctWithoutRegardToCase) {
  DistinctNames names(GetParam().limit, GetParam().unit);
  std::vector<std::string> taken;
  // The same object takes every name, since each result depends on those handed out before.
  for (const std::string& name : GetParam().given) taken.push_back(names.Take(name));
  EXPECT_EQ(taken, GetParam().taken);
}

INSTANTIATE_TEST_SUITE_P(Names, NameFit, testing::ValuesIn(kNameCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vecconv::test
