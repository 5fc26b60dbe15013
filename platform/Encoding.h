// Source texts that are not GBK: what a file's own marks say its encoding is, and their
// transcoding into the GBK bytes the hub holds (glibc's iconv), with characters GBK lacks
// counted as losses.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace vecconv {

// The run's choices (command line): an encoding that overrides every mark, and whether a loss
// is written as "?" instead of failing the run.
struct EncodingOptions {
  std::string sourceEncoding;  // empty: the source's marks decide, GBK without any
  bool lossy = false;
};
void SetEncodingOptions(EncodingOptions options);
const EncodingOptions& CurrentEncodingOptions();

// The encoding name a source mark stands for, as iconv knows it: "GBK" for every name of the
// hub's own encoding, empty for a mark that says nothing (a blank .cpg, language driver 0,
// MIF "Neutral"). An unknown name is returned as given, for iconv to accept or refuse.
std::string EncodingOfCodePageFile(std::string_view text);  // a .cpg: "UTF-8", "1251", "936"
std::string EncodingOfLanguageDriver(unsigned char id);     // dBASE header byte 29
std::string EncodingOfMifCharset(std::string_view name);    // "WindowsCyrillic", "UTF-8"
std::string EncodingOfDxfCodePage(std::string_view name);   // $DWGCODEPAGE "ANSI_1251"
bool IsGbkEncoding(std::string_view name);
bool IsUtf8Encoding(std::string_view name);

// The dBASE language driver byte of GBK, written into every table we make.
inline constexpr unsigned char kGbkLanguageDriver = 0x4D;

inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
inline bool StartsWithUtf8Bom(std::string_view text) {
  return text.substr(0, kUtf8Bom.size()) == kUtf8Bom;
}

// GBK text (a name from the data) in UTF-8, for messages to a person; bytes that are no GBK
// character are shown as "?".
std::string GbkForDisplay(std::string_view text);

// The encoding a source is read in: --source-encoding when given, else its mark, else GBK.
std::string ChooseSourceEncoding(std::string_view mark);

// Turns texts of one source encoding into GBK. Inactive (texts pass unchanged) for GBK. A
// character GBK cannot hold, or bytes that are no character of the source encoding, are a
// loss: counted, the first one remembered, and "?" written in its place.
class GbkTranscoder {
 public:
  GbkTranscoder();
  // Throws Error naming `file` when iconv knows no such encoding.
  GbkTranscoder(std::string_view encoding, std::string file);
  ~GbkTranscoder();
  GbkTranscoder(GbkTranscoder&&) noexcept;
  GbkTranscoder& operator=(GbkTranscoder&&) noexcept;

  bool active() const { return state_ != nullptr && !passThrough_; }
  const std::string& encoding() const { return encoding_; }

  // The text in GBK; the view is valid until the next call (or is `text` itself when nothing
  // had to change).
  std::string_view Convert(std::string_view text);
  // The same in place.
  void ConvertInPlace(std::string& text);
  // Writes the GBK form of one Unicode character (a loss when GBK has none), whatever the
  // source encoding: for the \U+XXXX escapes of DXF texts.
  void AppendCharacter(std::string& out, char32_t c);

  long losses() const { return losses_; }
  // "file: 3 characters of this UTF-8 text cannot be written in GBK, the first: U+00E9 'é'";
  // empty for none.
  std::string LossReport() const;
  // After the source has been read: fails with the report unless the run takes losses, then
  // shows it once as a warning. Counting starts again.
  void CheckLosses();

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::string encoding_ = "GBK";
  std::string file_;
  std::string buffer_;
  long losses_ = 0;
  bool passThrough_ = false;  // GBK source: only AppendCharacter converts
  std::string firstLoss_;     // for a person: the character in UTF-8, or the bytes in hex
};

}  // namespace vecconv
