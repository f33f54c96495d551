// What the two GIF decoders (gifpicture.cpp, datapicture.cpp) share.
//
// The tight loop. Most codes name a string whose length the table knows
// (every entry made since the last clear code from strings of known length)
// and for which the output has room; each decoder takes a run of such codes
// in one tight loop. The string is written straight into its place in the
// output, without walking the table back from the code to its root a pixel
// at a time (WriteString, which remains for the rest): the picture in a data
// file copies it from where it was written before in video memory
// (CopyBytes), the GIF picture writes it a word at a time from the table's
// pieces (Pieces). The new table entry gets its length at once. While the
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

// Copies n bytes (more than 16) between ranges that do not overlap, 16 at a
// time, the last 16 ending at its end: cheaper than memcpy's call and its
// choice of method for the strings of flat art (some 40 pixels). A call of
// its own: inline, it costs the loop of short strings its registers.
[[gnu::noinline]] inline void CopyLong(uint8_t* to, const uint8_t* from, size_t n) {
  const auto sixteen = [](uint8_t* t, const uint8_t* f) {
    uint64_t a, b;
    std::memcpy(&a, f, 8);
    std::memcpy(&b, f + 8, 8);
    std::memcpy(t, &a, 8);
    std::memcpy(t + 8, &b, 8);
  };
  for (size_t i = 0; i + 16 < n; i += 16) sixteen(to + i, from + i);
  sixteen(to + n - 16, from + n - 16);
}

// Copies n bytes (at least 1) between ranges that do not overlap: a short
// run in two loads and two stores (overlapping in the middle), a long one
// with CopyLong.
inline void CopyBytes(uint8_t* to, const uint8_t* from, size_t n) {
  auto pair = [&](auto word) {
    std::memcpy(&word, from, sizeof word);
    decltype(word) tail;
    std::memcpy(&tail, from + n - sizeof word, sizeof word);
    std::memcpy(to, &word, sizeof word);
    std::memcpy(to + n - sizeof word, &tail, sizeof word);
  };
  if (n > 16)
    CopyLong(to, from, n);
  else if (n >= 8)
    pair(uint64_t{});
  else if (n >= 4)
    pair(uint32_t{});
  else if (n >= 2)
    pair(uint16_t{});
  else
    *to = *from;
}

// Strings a word at a time. Each string since the last clear code is cut
// into pieces of 8 pixels from its start; the table keeps, for every code,
// its last piece (1 to 8 pixels, pixel i in bits 8i..8i+7 of `tail`) and the
// code of the string before that piece (`head`), whose own pieces are all
// whole. A string of up to 8 pixels is then one word, and a longer one one
// word for each 8 pixels, the words stored in the order they were made:
// nothing is read back from the output (a load from pixels stored moments
// before waits for those stores), and each word is read as it was stored.
struct Pieces {
  uint64_t tail[1 << 12];
  uint16_t head[1 << 12];

  // A root code's string: its one pixel.
  void SetRoot(unsigned code) { tail[code] = uint8_t(code); }

  // The entry for `old`'s string (`oldLength` pixels) and `pixel` after it.
  void Add(unsigned entry, unsigned old, unsigned oldLength, uint8_t pixel) {
    const unsigned inLast = oldLength & 7;  // pixels in old's last piece; 0: it is whole
    tail[entry] = inLast ? tail[old] | uint64_t(pixel) << (8 * inLast) : pixel;
    head[entry] = inLast ? head[old] : uint16_t(old);
  }

  // Writes `code`'s string, `length` pixels (at least 1), at `to`; returns
  // its first pixel. With `over`, the last piece is stored as a whole word
  // whatever its length: up to 7 bytes past the string are overwritten
  // (the output must have room for them, and write them again later).
  uint8_t Write(uint8_t* to, unsigned code, unsigned length, bool over = false) const {
    return Write(to, code, tail[code], length, over);
  }
  // The same with code's last piece loaded already (a store of pixels may be
  // one into the table as far as the compiler knows, so it loads it again
  // after each).
  uint8_t Write(uint8_t* to, unsigned code, uint64_t last, unsigned length, bool over) const {
    const unsigned inLast = ((length - 1) & 7) + 1;
    uint8_t* at = to + length - inLast;
    uint64_t word = last;
    StoreFirst(at, word, over ? 8 : inLast);
    while (at != to) {
      code = head[code];
      word = tail[code];
      at -= 8;
      StoreFirst(at, word, 8);
    }
    return uint8_t(word);
  }

  // Stores the first n pixels (1 to 8) of `word`: two stores at most.
  static void StoreFirst(uint8_t* to, uint64_t word, unsigned n) {
    if (n == 8) {
      Store(to, word);
    } else if (n >= 4) {
      Store(to, uint32_t(word));
      Store(to + n - 4, uint32_t(word >> (8 * (n - 4))));
    } else if (n >= 2) {
      Store(to, uint16_t(word));
      Store(to + n - 2, uint16_t(word >> (8 * (n - 2))));
    } else {
      *to = uint8_t(word);
    }
  }

  // A word's pixels in memory order, the first at `to`.
  template <class Word>
  static void Store(uint8_t* to, Word word) {
    if constexpr (std::endian::native == std::endian::big) {
      if constexpr (sizeof word == 8) word = __builtin_bswap64(word);
      if constexpr (sizeof word == 4) word = __builtin_bswap32(word);
      if constexpr (sizeof word == 2) word = __builtin_bswap16(word);
    }
    std::memcpy(to, &word, sizeof word);
  }
};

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
