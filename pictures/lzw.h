// What the two GIF decoders (gifpicture.cpp, datapicture.cpp) share.
//
// The tight loop. Most codes name a string whose length the table knows
// (every entry made since the last clear code from strings of known length)
// and for which the output has room; each decoder takes a run of such codes
// in one tight loop. The string is written straight into its place in the
// output, last pixel first, walking the table back from the code to its root
// (WriteString), and the new table entry gets its length at once. While the
// loop runs, the decoder's state -- the next code, the width, the previous
// code, the output position, the bit position -- is copied into locals: a
// pixel is a byte store, and a byte store may change any field as far as the
// compiler knows, so every field the loop reads would be loaded again after
// each pixel. The loop hands the state back and stops at the first code it
// cannot take (an unknown length, no room, a full table, the clear or end
// code, a code that runs past the bytes at hand); the long way then decodes
// that code with all its checks.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// The decoders' loops are written as named steps that must compile as one
// function: each step is forced inline into its loop, so the state the steps
// share stays in registers.
#define QB_LZW_STEP [[gnu::always_inline]] inline

namespace qb::lzw {

// The largest code width; the table has 4096 entries.
constexpr unsigned kMaxCodeWidth = 12;

// Writes the string of `code` so that its last pixel lands at `last`, one
// pixel back per table entry down to the root; returns the first pixel.
// Codes below clearCode are roots.
template <class Code, size_t N>
inline uint8_t WriteString(uint8_t* last, Code code, Code clearCode, const uint16_t (&prefix)[N],
                           const uint8_t (&suffix)[N]) {
  while (code >= clearCode) {
    *last-- = suffix[code];
    code = prefix[code];
  }
  *last = uint8_t(code);
  return uint8_t(code);
}

// When the next free entry reaches the width's limit: one more bit per
// code. False when the width is at its largest already; the table is then
// full until the next clear code.
template <class Code>
inline bool WidenCodes(Code& limit, Code& width) {
  if (width >= kMaxCodeWidth) return false;
  limit = Code(limit * 2);
  ++width;
  return true;
}

// Four bytes as a little-endian number: a code of up to 12 bits at any bit
// position of its first byte is one load.
inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}

}  // namespace qb::lzw
