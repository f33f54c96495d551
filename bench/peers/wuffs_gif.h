// Wuffs's GIF decoder behind one call, for the picture benchmarks (Wuffs
// itself is compiled in wuffs_gif.c, into the benchmark alone).
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The version of the Wuffs release compiled in.
const char* qb_wuffs_version(void);

// Decodes the first frame of the GIF in `data` into `out`: its 1024-byte
// palette (BGRA) first, then width x height pixel indexes. Returns NULL, or
// Wuffs's message for what went wrong (the picture does not fit `capacity`,
// say).
const char* qb_wuffs_decode_gif(const uint8_t* data, size_t size, uint8_t* out, size_t capacity,
                                uint32_t* width, uint32_t* height);

#ifdef __cplusplus
}
#endif
