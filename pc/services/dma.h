// The DMA controller as the sound cards use it: one call stands for one
// transfer from memory to the device on a channel.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

// Hands `bytes` at `data` to the device on `channel`; returns how many it
// took (0 when nothing listens there).
size_t DmaWrite(uint8_t channel, const void* data, size_t bytes);
// Bytes the device on `channel` has taken but not yet used up.
size_t DmaPending(uint8_t channel);

}  // namespace pc
