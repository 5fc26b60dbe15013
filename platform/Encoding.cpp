// Encoding marks and the transcoding of source texts into GBK through glibc's iconv.
#include "platform/Encoding.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/Error.h"
#include "platform/Progress.h"

namespace vecconv {

namespace {

// Resolves the encoding names found in source marks and converts text to GBK in two hops: the
// whole text to UTF-32 code points, then each code point to GBK through a cache.
// ChooseSourceEncoding lets the run's option override the mark, and a GbkTranscoder built with an
// encoding name does the conversion. What cannot be converted becomes '?' and is counted until
// CheckLosses turns the count into an Error or a warning. The options are one process-wide object
// without a lock, so they have to be set before these functions consult them.
EncodingOptions& Options() {
  static EncodingOptions options;
  return options;
}

// Changes ASCII letters only, whatever the locale; bytes from 0x80 up pass through.
std::string Upper(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    out.push_back(c);
  }
  return out;
}

// Drops blanks and control characters, line ends included, at both ends. The comparison is
// unsigned because a signed char of 0x80 or more is negative and would be trimmed as well. The
// result points into the caller's text.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

// An empty text is not a number, so a bare "ANSI_" does not turn into a code page name.
bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "1251" is a Windows code page, 936 our own.
std::string CodePageNumber(std::string_view digits) {
  if (digits == "936") return "GBK";
  return "CP" + std::string(digits);
}

void AppendUtf8(std::string& out, char32_t c) {
  // The lead byte tells the length and each following byte carries six bits: U+00E9 gives 0xC0 | 3
  // and 0x80 | 0x29, that is C3 A9.
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

void SetEncodingOptions(EncodingOptions options) {
  Options() = std::move(options);
}

const EncodingOptions& CurrentEncodingOptions() {
  return Options();
}

bool IsGbkEncoding(std::string_view name) {
  std::string n = Upper(Trim(name));
  // Separators are dropped so that "EUC-CN", "GB_2312" and "CP-936" match the same entries as
  // their plain spellings.
  n.erase(std::remove_if(n.begin(), n.end(), [](char c) { return c == '-' || c == '_'; }), n.end());
  return n == "GBK" || n == "CP936" || n == "936" || n == "GB2312" || n == "EUCCN" ||
         n == "WINDOWS936" || n == "MS936";
}

bool IsUtf8Encoding(std::string_view name) {
  std::string n = Upper(Trim(name));
  return n == "UTF-8" || n == "UTF8";
}

std::string EncodingOfCodePageFile(std::string_view text) {
  text = Trim(text);
  if (text.empty()) return {};
  std::string name = Upper(text);
  // "88591", "8859_5": the ISO 8859 parts (ESRI's way), before other numbers as code pages.
  if (name.rfind("8859", 0) == 0) {
    std::string_view part = std::string_view(name).substr(4);
    while (!part.empty() && (part.front() == '-' || part.front() == '_')) part.remove_prefix(1);
    // Both "88591" and "8859-1" leave "1" here and give "ISO-8859-1".
    return "ISO-8859-" + std::string(part);
  }
  if (AllDigits(name)) return CodePageNumber(name);
  if (name == "UTF8") return "UTF-8";
  if (IsGbkEncoding(name)) return "GBK";
  return std::string(text);
}

std::string EncodingOfLanguageDriver(unsigned char id) {
  // dBASE language driver ids and the code pages they stand for.
  static constexpr std::array<std::pair<unsigned char, const char*>, 20> kDrivers{{
      {0x01, "CP437"},  {0x02, "CP850"},  {0x03, "CP1252"}, {0x13, "CP932"},  {0x26, "CP866"},
      {0x4D, "GBK"},    {0x4E, "CP949"},  {0x4F, "CP950"},  {0x50, "CP874"},  {0x57, "CP1252"},
      {0x58, "CP1252"}, {0x59, "CP1252"}, {0x64, "CP852"},  {0x65, "CP866"},  {0x7A, "GBK"},
      {0x7D, "CP1255"}, {0x7E, "CP1256"}, {0xC8, "CP1250"}, {0xC9, "CP1251"}, {0xCB, "CP1253"},
  }};
  // The array size has to equal the number of rows: a spare element would hold {0, null}, match id
  // 0 and build a string from a null pointer.
  for (auto [code, name] : kDrivers)
    if (code == id) return name;
  if (id == 0xCA) return "CP1254";
  return {};  // 0 and ids we do not know say nothing
}

std::string EncodingOfMifCharset(std::string_view name) {
  static constexpr std::array<std::pair<const char*, const char*>, 18> kCharsets{{
      {"WINDOWSSIMPCHINESE", "GBK"},
      {"WINDOWSTRADCHINESE", "CP950"},
      {"WINDOWSLATIN1", "CP1252"},
      {"WINDOWSLATIN2", "CP1250"},
      {"WINDOWSCYRILLIC", "CP1251"},
      {"WINDOWSGREEK", "CP1253"},
      {"WINDOWSTURKISH", "CP1254"},
      {"WINDOWSHEBREW", "CP1255"},
      {"WINDOWSARABIC", "CP1256"},
      {"WINDOWSBALTICRIM", "CP1257"},
      {"WINDOWSJAPANESE", "CP932"},
      {"WINDOWSKOREAN", "CP949"},
      {"WINDOWSTHAI", "CP874"},
      {"CODEPAGE437", "CP437"},
      {"CODEPAGE850", "CP850"},
      {"UTF-8", "UTF-8"},
      {"UTF8", "UTF-8"},
      {"ISO8859_1", "ISO-8859-1"},
  }};
  std::string n = Upper(Trim(name));
  if (n.empty() || n == "NEUTRAL") return {};
  // Marks are compared in upper case, so a new row must be written in upper case to be found.
  for (auto [mark, encoding] : kCharsets)
    if (n == mark) return encoding;
  // The prefix is eight characters long: "ISO8859_5" leaves "5" and gives "ISO-8859-5".
  if (n.rfind("ISO8859_", 0) == 0) return "ISO-8859-" + n.substr(8);
  return std::string(Trim(name));
}

std::string EncodingOfDxfCodePage(std::string_view name) {
  std::string n = Upper(Trim(name));
  if (n.empty()) return {};
  // "ANSI_936" goes through CodePageNumber and becomes "GBK", "ANSI_1251" becomes "CP1251"; a DOS
  // number gets its "CP" directly.
  if (n.rfind("ANSI_", 0) == 0 && AllDigits(std::string_view(n).substr(5)))
    return CodePageNumber(std::string_view(n).substr(5));
  if (n.rfind("DOS", 0) == 0 && AllDigits(std::string_view(n).substr(3))) return "CP" + n.substr(3);
  if (n == "UTF8" || n == "UTF-8") return "UTF-8";
  return std::string(Trim(name));
}

std::string ChooseSourceEncoding(std::string_view mark) {
  const std::string& given = Options().sourceEncoding;
  // Returned just as given: another name for GBK is recognised later, by the GbkTranscoder
  // constructor.
  if (!given.empty()) return given;
  if (mark.empty()) return "GBK";
  return std::string(mark);
}

std::string GbkForDisplay(std::string_view text) {
  // ASCII bytes are the same in both encodings, so the usual name needs no converter.
  if (std::all_of(text.begin(), text.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return std::string(text);
  iconv_t cd = iconv_open("UTF-8", "GBK");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(text);
  std::string out(text.size() * 3 + 4, '\0');
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  char* to = out.data();
  std::size_t toLeft = out.size();
  while (inLeft > 0) {
    // On a bad byte iconv stops with the pointers and counts already moved past what it converted.
    // That one byte is replaced by '?' and the loop resumes behind it; a success has consumed
    // everything.
    if (iconv(cd, &in, &inLeft, &to, &toLeft) != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG || toLeft == 0) break;  // cannot happen: 2 GBK bytes give 3 in UTF-8
    *to++ = '?';
    --toLeft;
    ++in;
    --inLeft;
  }
  // toLeft is the unused tail of the generous first allocation.
  out.resize(out.size() - toLeft);
  iconv_close(cd);
  return out;
}

// The converters and scratch space of one transcoder. The value -1 is what iconv_open returns on
// failure and here also means "not open", so the destructor can run on a half-filled State. The
// cache lives as long as the State, across texts.
struct GbkTranscoder::State {
  iconv_t toWide = reinterpret_cast<iconv_t>(-1);
  iconv_t toGbk = reinterpret_cast<iconv_t>(-1);
  std::vector<char32_t> wide;
  std::unordered_map<char32_t, std::string> cache;  // "" for a character GBK lacks
  ~State() {
    if (toWide != reinterpret_cast<iconv_t>(-1)) iconv_close(toWide);
    if (toGbk != reinterpret_cast<iconv_t>(-1)) iconv_close(toGbk);
  }
};

// The special members are defaulted here because unique_ptr needs the complete State to destroy
// it, and the header only declares that type.
GbkTranscoder::GbkTranscoder() = default;
GbkTranscoder::~GbkTranscoder() = default;
GbkTranscoder::GbkTranscoder(GbkTranscoder&&) noexcept = default;
GbkTranscoder& GbkTranscoder::operator=(GbkTranscoder&&) noexcept = default;

GbkTranscoder::GbkTranscoder(std::string_view encoding, std::string file)
    : encoding_(encoding), file_(std::move(file)) {
  // For GBK state_ stays null, which is what makes Convert hand texts back and active() answer
  // false.
  if (IsGbkEncoding(encoding)) {
    encoding_ = "GBK";
    return;
  }
  auto state = std::make_unique<State>();
  // The LE form writes no byte order mark, and its output is read in place as char32_t, which
  // presumes a little-endian host. State is still a local here, so if either open fails the throw
  // closes the other.
  state->toWide = iconv_open("UTF-32LE", encoding_.c_str());
  state->toGbk = iconv_open("GBK", "UTF-32LE");
  if (state->toWide == reinterpret_cast<iconv_t>(-1) ||
      state->toGbk == reinterpret_cast<iconv_t>(-1)) {
    throw Error(file_ + ": unknown text encoding '" + encoding_ +
                "' (give the right one with --source-encoding NAME)");
  }
  state_ = std::move(state);
}

std::string_view GbkTranscoder::Convert(std::string_view text) {
  // With passThrough_ set there is a State, but it serves AppendCharacter alone and its toWide is
  // not open.
  if (!state_ || passThrough_) return text;
  if (std::all_of(text.begin(), text.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return text;
  State& s = *state_;
  // First the source's characters as code points; a byte that starts none is a loss.
  s.wide.assign(text.size() + 1, 0);
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  std::size_t used = 0;
  // A call with null buffers returns the converter to its initial state, so nothing left by the
  // previous text affects this one.
  iconv(s.toWide, nullptr, nullptr, nullptr, nullptr);
  while (inLeft > 0) {
    // Computed anew on every pass, because a resize may have moved the storage.
    char* out = reinterpret_cast<char*>(s.wide.data() + used);
    std::size_t outLeft = (s.wide.size() - used) * sizeof(char32_t);
    std::size_t r = iconv(s.toWide, &in, &inLeft, &out, &outLeft);
    // Derived from the room left: with 10 elements and 24 bytes left, 10 - 24 / 4 = 4 are in use.
    used = s.wide.size() - outLeft / sizeof(char32_t);
    if (r != static_cast<std::size_t>(-1)) break;
    // Only the output was full; the input pointer already stands behind what was converted, so the
    // loop goes on from there.
    if (errno == E2BIG) {
      s.wide.resize(s.wide.size() * 2);
      continue;
    }
    // An invalid or cut sequence: one byte is given up.
    if (losses_++ == 0) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(*in));
      firstLoss_ = std::string("byte ") + hex;
    }
    if (used == s.wide.size()) s.wide.resize(s.wide.size() * 2);
    // One '?' and one loss for each byte given up, not for each character: a UTF-8 text cut after
    // E4 B8 loses two.
    s.wide[used++] = U'?';
    ++in;
    --inLeft;
    iconv(s.toWide, nullptr, nullptr, nullptr, nullptr);
  }
  // Then each code point as GBK, looked up once.
  buffer_.clear();
  for (std::size_t i = 0; i < used; ++i) AppendCharacter(buffer_, s.wide[i]);
  return buffer_;
}

void GbkTranscoder::AppendCharacter(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
    return;
  }
  if (!state_) {
    // A GBK source: one converter to GBK is enough for its escapes.
    state_ = std::make_unique<State>();
    // Opened at the first non-ASCII character, so a GBK source without such escapes opens no
    // converter.
    state_->toGbk = iconv_open("GBK", "UTF-32LE");
    if (state_->toGbk == reinterpret_cast<iconv_t>(-1)) {
      state_.reset();
      out.push_back('?');
      return;
    }
    // Has to go with the new State: without it Convert and active() would take this for a source
    // that needs converting and use the unopened toWide.
    passThrough_ = true;
  }
  State& s = *state_;
  // iconv runs once per distinct character. A failure leaves the empty string in the cache, so a
  // repeat skips iconv but still counts as a loss.
  auto [it, fresh] = s.cache.try_emplace(c);
  if (fresh) {
    char one[8];
    char* cin = reinterpret_cast<char*>(&c);
    std::size_t cinLeft = sizeof c;
    char* cout = one;
    std::size_t coutLeft = sizeof one;
    iconv(s.toGbk, nullptr, nullptr, nullptr, nullptr);
    if (iconv(s.toGbk, &cin, &cinLeft, &cout, &coutLeft) != static_cast<std::size_t>(-1))
      it->second.assign(one, cout);
  }
  if (it->second.empty()) {
    if (losses_++ == 0) {
      // Room for the longest form: eight hex digits with "U+", the blank, the quote and the
      // terminator take 13.
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X '", static_cast<unsigned>(c));
      firstLoss_ = code;
      AppendUtf8(firstLoss_, c);
      firstLoss_ += "'";
    }
    out.push_back('?');
  } else {
    out.append(it->second);
  }
}

void GbkTranscoder::ConvertInPlace(std::string& text) {
  if (!state_ || passThrough_) return;
  std::string_view converted = Convert(text);
  // Equal pointers mean Convert returned the text itself; otherwise the view lies in buffer_, so
  // assigning from it does not overlap the target.
  if (converted.data() != text.data()) text.assign(converted);
}

std::string GbkTranscoder::LossReport() const {
  if (losses_ == 0) return {};
  return file_ + ": " + std::to_string(losses_) + (losses_ == 1 ? " character" : " characters") +
         " of this " + encoding_ + " text cannot be written in GBK, the first: " + firstLoss_;
}

void GbkTranscoder::CheckLosses() {
  if (losses_ == 0) return;
  std::string report = LossReport();
  // Reset after the report is built, as LossReport is empty for a zero count, and before the
  // throw, so that a caller who catches the error starts from zero.
  losses_ = 0;
  if (!Options().lossy) throw Error(report + " (--lossy-encoding writes '?' in their place)");
  ShowMessage(MessageKind::Warning, report + "; written as '?'");
}

}  // namespace vecconv
