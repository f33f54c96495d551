/*
 * Picks the sound device by comparing the channel with each card's kDma; an unmatched channel
 * takes 0 bytes, and only soundBlaster is asked for pending bytes.
 */
#include "pc/services/dma.h"

#include "pc/machine/machine.h"

namespace pc {

size_t DmaWrite(uint8_t channel, const void* data, size_t bytes) {
  Machine& m = PC();
  if (channel == SoundBlaster::kDma) return m.soundBlaster.DmaWrite(data, bytes);
  if (channel == Ultrasound::kDma) return m.ultrasound.DmaWrite(data, bytes);
  return 0;
}

size_t DmaPending(uint8_t channel) {
  Machine& m = PC();
  if (channel == SoundBlaster::kDma) return m.soundBlaster.DmaPending();
  return 0;
}

}  // namespace pc
