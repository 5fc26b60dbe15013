// Little- and big-endian loads and stores composed from bytes: binary formats are read and
// written through these, never by casting a buffer to a struct.
#pragma once

#include <cstdint>
#include <cstring>

namespace vecconv {

// Moves integers and floating-point values between variables and byte buffers in a stated byte
// order, so the result depends neither on the host's endianness nor on the buffer's alignment. The
// 16- and 32-bit unsigned routines do the shifting; the signed, 64-bit and floating-point ones
// build on the 32-bit pair. Lengths are not checked: the caller must supply the 2, 4 or 8 bytes at
// p.
inline std::uint16_t LoadU16Le(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t LoadU32Le(const unsigned char* p) {
  // Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more shifted by
  // 24 would reach the sign bit. Bytes 78 56 34 12 give 0x12345678.
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
         (std::uint32_t(p[3]) << 24);
}
inline std::uint32_t LoadU32Be(const unsigned char* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
         std::uint32_t(p[3]);
}
inline std::int32_t LoadI32Le(const unsigned char* p) {
  return static_cast<std::int32_t>(LoadU32Le(p));
}
inline std::int32_t LoadI32Be(const unsigned char* p) {
  return static_cast<std::int32_t>(LoadU32Be(p));
}
inline std::uint64_t LoadU64Le(const unsigned char* p) {
  // The high half is widened first, since shifting a 32-bit value by 32 is undefined.
  return std::uint64_t(LoadU32Le(p)) | (std::uint64_t(LoadU32Le(p + 4)) << 32);
}
inline std::uint64_t LoadU64Be(const unsigned char* p) {
  return (std::uint64_t(LoadU32Be(p)) << 32) | std::uint64_t(LoadU32Be(p + 4));
}
inline double LoadF64Le(const unsigned char* p) {
  std::uint64_t bits = LoadU64Le(p);
  double value;
  // memcpy carries the bit pattern over unchanged; reading the integer through a double pointer
  // would break the aliasing rules.
  std::memcpy(&value, &bits, sizeof value);
  return value;
}
inline double LoadF64Be(const unsigned char* p) {
  std::uint64_t bits = LoadU64Be(p);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}
inline float LoadF32Be(const unsigned char* p) {
  std::uint32_t bits = LoadU32Be(p);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

inline void StoreU16Le(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
inline void StoreU32Le(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
inline void StoreU32Be(unsigned char* p, std::uint32_t v) {
  // The shifts run 24, 16, 8, 0, so the top byte lands at p[0].
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}
inline void StoreI32Le(unsigned char* p, std::int32_t v) {
  StoreU32Le(p, static_cast<std::uint32_t>(v));
}
inline void StoreI32Be(unsigned char* p, std::int32_t v) {
  StoreU32Be(p, static_cast<std::uint32_t>(v));
}
inline void StoreU64Le(unsigned char* p, std::uint64_t v) {
  StoreU32Le(p, static_cast<std::uint32_t>(v));
  StoreU32Le(p + 4, static_cast<std::uint32_t>(v >> 32));
}
inline void StoreU64Be(unsigned char* p, std::uint64_t v) {
  StoreU32Be(p, static_cast<std::uint32_t>(v >> 32));
  StoreU32Be(p + 4, static_cast<std::uint32_t>(v));
}
inline void StoreF64Le(unsigned char* p, double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  StoreU64Le(p, bits);
}
inline void StoreF64Be(unsigned char* p, double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  StoreU64Be(p, bits);
}
inline void StoreF32Be(unsigned char* p, float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  StoreU32Be(p, bits);
}

// Reverses the four bytes of a 32-bit value (the big-endian fields of shapefiles).
inline std::int32_t SwapBytes32(std::int32_t value) {
  // Unsigned, so that the right shift brings in zeros and not copies of the sign. 1 becomes
  // 0x01000000, and a second swap restores it.
  auto u = static_cast<std::uint32_t>(value);
  u = (u >> 24) | ((u >> 8) & 0xFF00u) | ((u << 8) & 0xFF0000u) | (u << 24);
  return static_cast<std::int32_t>(u);
}

}  // namespace vecconv
