// Fixed texts the system writes into data files, as their GBK (code page 936) bytes.
#pragma once

namespace vecconv::gbk {

inline constexpr char kSongTi[] = "\xCB\xCE\xCC\xE5";  // 宋体, the default font name

// The category words of an MGE class file.
inline constexpr char kMgePointFeature[] = "\xB5\xE3\xD7\xB4\xB5\xD8\xCE\xEF";  // 点状地物
inline constexpr char kMgeLineFeature[] = "\xCF\xDF\xD7\xB4\xB5\xD8\xCE\xEF";   // 线状地物
inline constexpr char kMgeStripFeature[] = "\xCC\xF5\xD7\xB4\xB5\xD8\xCE\xEF";  // 条状地物
inline constexpr char kMgeAreaFeature[] = "\xC3\xE6\xD7\xB4\xB5\xD8\xCE\xEF";   // 面状地物

}  // namespace vecconv::gbk
