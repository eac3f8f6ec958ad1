// Fixed-width integers in byte buffers, little- and big-endian: reading at a
// pointer (Get), writing at a pointer (Put) and appending to a growing buffer
// (Append), in 16, 32 and 64 bits. Every file and wire format of the system is
// read and written through these, field by field; the caller checks that the
// bytes are there.
#ifndef PLATFORM_WIN_BYTE_IO_H_
#define PLATFORM_WIN_BYTE_IO_H_

#include <cstdint>
#include <string>
#include <vector>

namespace kro {

inline uint16_t GetLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t GetLe32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline uint64_t GetLe64(const uint8_t* p) { return uint64_t{GetLe32(p)} | uint64_t{GetLe32(p + 4)} << 32; }
inline uint16_t GetBe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t GetBe32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}
inline uint64_t GetBe64(const uint8_t* p) { return uint64_t{GetBe32(p)} << 32 | uint64_t{GetBe32(p + 4)}; }

inline void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutLe64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutBe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void PutBe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
inline void PutBe64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (56 - 8 * i));
}

// The same on char data (a string's bytes, a text block).
inline uint16_t GetLe16(const char* p) { return GetLe16(reinterpret_cast<const uint8_t*>(p)); }
inline uint32_t GetLe32(const char* p) { return GetLe32(reinterpret_cast<const uint8_t*>(p)); }
inline uint16_t GetBe16(const char* p) { return GetBe16(reinterpret_cast<const uint8_t*>(p)); }
inline uint32_t GetBe32(const char* p) { return GetBe32(reinterpret_cast<const uint8_t*>(p)); }
inline void PutLe16(char* p, uint16_t v) { PutLe16(reinterpret_cast<uint8_t*>(p), v); }
inline void PutLe32(char* p, uint32_t v) { PutLe32(reinterpret_cast<uint8_t*>(p), v); }
inline void PutBe16(char* p, uint16_t v) { PutBe16(reinterpret_cast<uint8_t*>(p), v); }
inline void PutBe32(char* p, uint32_t v) { PutBe32(reinterpret_cast<uint8_t*>(p), v); }

// Appending to a byte vector or a string.
template <typename Buffer>
void AppendLe16(Buffer& out, uint16_t v) {
  out.push_back(static_cast<typename Buffer::value_type>(v & 0xFF));
  out.push_back(static_cast<typename Buffer::value_type>(v >> 8));
}
template <typename Buffer>
void AppendLe32(Buffer& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<typename Buffer::value_type>(v >> (8 * i) & 0xFF));
}
template <typename Buffer>
void AppendBe16(Buffer& out, uint16_t v) {
  out.push_back(static_cast<typename Buffer::value_type>(v >> 8));
  out.push_back(static_cast<typename Buffer::value_type>(v & 0xFF));
}
template <typename Buffer>
void AppendBe32(Buffer& out, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<typename Buffer::value_type>(v >> (24 - 8 * i) & 0xFF));
}

}  // namespace kro

#endif  // PLATFORM_WIN_BYTE_IO_H_
