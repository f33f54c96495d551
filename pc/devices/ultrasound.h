// The Gravis Ultrasound of the virtual PC: port 240h, wired to IRQ 11 and
// DMA 3, 1 MB of card memory, and a wavetable synthesiser that mixes its
// active voices from that memory at 617400 / voices Hz (44100 Hz with 14).
//
// Ports from the base: 0 mix control (bit 6 picks the IRQ latch for the next
// write to B, clear the DMA latch), 6 IRQ status, B IRQ/DMA latch, 102h voice
// select, 103h register select, 104h data low, 105h data high (a write there
// completes the register), 107h DRAM data at the DRAM address.
// The card takes DMA only after its latches have named its own IRQ and DMA
// lines (IRQ code 5, DMA code 2) and the DMA control register enabled it.
//
// Registers (voice registers act on the selected voice; reading uses the
// same number, 80h set or not):
//   00 voice control   bit 0 stopped, 1 stop, 2 16-bit, 3 loop (8-bit)
//   01 frequency       step per output frame in 1/1024 samples
//   02/03 start        address high (bits 19-16) / low, in samples
//   04/05 end          the same; playing stops or loops on reaching it
//   09 volume          linear, 65535 full
//   0A/0B position     current address high / low
//   0C pan             0 left .. 7 centre .. 15 right (8-bit)
//   0E active voices   voices - 1, 13..31 (8-bit)
//   41 DMA control     bit 0 enable (8-bit)
//   42 DMA address     address / 16 of the next transfer
//   43/44 DRAM address low 16 bits / bits 19-16 (44 is 8-bit)
//   4C reset           bit 0 clear: held in reset, voices stopped (8-bit)
// A 16-bit voice's addresses count 16-bit samples: sample n is at byte 2n.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "pc/devices/audio.h"
#include "pc/devices/cardoutput.h"
#include "pc/devices/bus.h"
#include "pc/devices/clock.h"

namespace pc {

class Ultrasound : public PortDevice, public AudioSource {
 public:
  static constexpr uint16_t kPort = 0x240;
  static constexpr uint8_t kIrq = 11;
  static constexpr uint8_t kDma = 3;
  static constexpr size_t kMemoryBytes = 1 << 20;
  static constexpr int kVoices = 32;

  // It reads the time from the clock, and brings the sound up to a change
  // before it makes it.
  Ultrasound(const Clock& clock, Audio& audio);

  void Out(uint16_t port, uint8_t value) override;
  uint8_t In(uint16_t port) override;
  void Render(int32_t* mix, size_t frames, Nanos start, int rate) override;

  // DMA channel 3: a transfer into card memory from the DMA address on.
  size_t DmaWrite(const void* data, size_t bytes);

  const std::vector<uint8_t>& Memory() const { return memory_; }
  double Rate() const { return output_.Rate(); }
  bool Running() const { return output_.Running(); }

 private:
  const Clock& clock_;
  Audio& audio_;
  struct Voice {
    uint8_t control = 0x01;
    uint16_t frequency = 0;
    uint32_t start = 0, end = 0;
    uint64_t position = 0;  // samples, 10 fraction bits
    uint16_t volume = 0;
    uint8_t pan = 7;
  };

  void TouchedAt(Nanos t);  // catch the synthesiser up before a change
  void RunTo(Nanos t);
  void Mix(size_t frames);
  int Sample(const Voice& v, uint32_t index) const;
  void WriteRegister(uint8_t reg, uint16_t value);
  uint16_t ReadRegister(uint8_t reg);
  void SetActiveVoices(int voices);

  std::vector<uint8_t> memory_;
  std::array<Voice, kVoices> voices_{};
  int activeVoices_ = 14;
  uint8_t voice_ = 0;
  uint8_t register_ = 0;
  uint8_t dataLow_ = 0;
  uint8_t mixControl_ = 0;
  uint8_t irqLatch_ = 0, dmaLatch_ = 0;
  uint8_t dmaControl_ = 0;
  uint32_t dmaAddress_ = 0;
  uint32_t dramAddress_ = 0;
  bool running_ = false;
  int64_t produced_ = 0;  // frames mixed into the output
  CardOutput output_;
  std::vector<int32_t> mixBuffer_;
  std::vector<int16_t> frameBuffer_;
};

}  // namespace pc
