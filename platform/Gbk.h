// GBK (code page 936) text: the fixed texts the system writes into data files, as their bytes,
// and walking such text character by character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vecconv::gbk {

// A byte that opens a two-byte character; its second byte may look like any ASCII letter or
// sign, so text is cut and compared only at character starts.
inline bool IsLeadByte(unsigned char c) {
  return c >= 0x81 && c <= 0xFE;
}

// The longest prefix of text of at most limit bytes that ends on a character boundary.
inline std::string_view Cut(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t i = 0;
  while (i < limit) {
    std::size_t step = IsLeadByte(static_cast<unsigned char>(text[i])) ? 2 : 1;
    if (i + step > limit) break;
    i += step;
  }
  return text.substr(0, i);
}

// The text with its ASCII letters upper-cased; the second byte of a two-byte character is left
// as it is (乆 81 58 and 亁 81 78 differ only in a trail byte that looks like 'X' and 'x').
inline std::string FoldCase(std::string_view text) {
  std::string out(text);
  for (std::size_t i = 0; i < out.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(out[i]);
    if (IsLeadByte(c)) {
      ++i;
    } else if (c >= 'a' && c <= 'z') {
      out[i] = static_cast<char>(c - 32);
    }
  }
  return out;
}

// Equal without regard to the case of ASCII letters, compared character by character.
inline bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && FoldCase(a) == FoldCase(b);
}

inline constexpr char kSongTi[] = "\xCB\xCE\xCC\xE5";  // 宋体, the default font name

// The category words of an MGE class file.
inline constexpr char kMgePointFeature[] = "\xB5\xE3\xD7\xB4\xB5\xD8\xCE\xEF";  // 点状地物
inline constexpr char kMgeLineFeature[] = "\xCF\xDF\xD7\xB4\xB5\xD8\xCE\xEF";   // 线状地物
inline constexpr char kMgeStripFeature[] = "\xCC\xF5\xD7\xB4\xB5\xD8\xCE\xEF";  // 条状地物
inline constexpr char kMgeAreaFeature[] = "\xC3\xE6\xD7\xB4\xB5\xD8\xCE\xEF";   // 面状地物

}  // namespace vecconv::gbk
