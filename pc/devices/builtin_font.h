// The VGA's built-in 8x16 code-page-437 character set (generated at build time).
#pragma once

#include <cstdint>

namespace pc {
extern const uint8_t kBuiltinFont8x16[256 * 16];
}
