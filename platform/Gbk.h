// Fixed texts the system writes into data files, as their GBK (code page 936) bytes.
#pragma once

namespace vecconv::gbk {

inline constexpr char kSongTi[] = "\xCB\xCE\xCC\xE5";  // 宋体, the default font name

}  // namespace vecconv::gbk
