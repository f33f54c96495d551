// RGB to BT.601 studio-range YCbCr, as the recordings store it (integer
// coefficients, so a reader can redo the conversion exactly).
#pragma once

#include <cstdint>

namespace host::yuv {

inline uint8_t Y(int r, int g, int b) { return uint8_t(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16); }
// Cb and Cr of `n` pixels' summed components, n a power of two (1 or 4).
inline uint8_t Cb(int r, int g, int b, int shift = 0) {
  return uint8_t(((-38 * r - 74 * g + 112 * b + (128 << shift)) >> (8 + shift)) + 128);
}
inline uint8_t Cr(int r, int g, int b, int shift = 0) {
  return uint8_t(((112 * r - 94 * g - 18 * b + (128 << shift)) >> (8 + shift)) + 128);
}
inline uint8_t Y(uint32_t rgb) { return Y(int(rgb >> 16 & 0xFF), int(rgb >> 8 & 0xFF), int(rgb & 0xFF)); }

}  // namespace host::yuv
