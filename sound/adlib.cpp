// The FM player: AdPlug's HSC player on the AdLib chip at 388h, run from the
// BIOS timer tick (INT 1Ch), which it hooks for as long as a song plays.
#include "sound/adlib.h"

#include <adplug/fprovide.h>
#include <adplug/hsc.h>
#include <adplug/opl.h>
#include <binstr.h>

#include <memory>

#include "pc/services/dos.h"
#include "pc/services/ports.h"
#include "pc/services/program.h"

namespace qb {

namespace {

constexpr uint8_t kUserTickVector = 0x1C;
constexpr uint16_t kIndexPort = 0x388, kDataPort = 0x389;

// The player's register writes go out through the AdLib ports, as a DOS
// player's do: the chip hears them at the PC's time, and a port log shows
// them.
class AdlibPorts : public Copl {
 public:
  void write(int reg, int val) override {
    pc::Out(kIndexPort, uint8_t(reg));
    pc::Out(kDataPort, uint8_t(val));
  }

  // Every voice at its lowest level and fastest release, then keyed off, so
  // whatever sounded dies away within milliseconds; the rest cleared. The
  // release rates stay fast: a release rate of 0 would hold a note forever.
  // The timer registers are left alone.
  void init() override {
    for (int reg = 0x40; reg <= 0x55; ++reg) write(reg, 0x3F);
    for (int reg = 0x60; reg <= 0x75; ++reg) write(reg, 0xFF);
    for (int reg = 0x80; reg <= 0x95; ++reg) write(reg, 0x0F);
    for (int reg = 0xB0; reg <= 0xB8; ++reg) write(reg, 0);
    write(0xBD, 0);
    for (int reg = 0x20; reg <= 0x35; ++reg) write(reg, 0);
    for (int reg = 0xA0; reg <= 0xA8; ++reg) write(reg, 0);
    for (int reg = 0xC0; reg <= 0xC8; ++reg) write(reg, 0);
    for (int reg = 0xE0; reg <= 0xF5; ++reg) write(reg, 0);
    write(0x01, 0);
    write(0x08, 0);
  }
};

// AdPlug reads songs through a file provider; this one serves the bytes in
// memory, so no file is ever written. The name only has to end in ".hsc".
class MemoryProvider : public CFileProvider {
 public:
  MemoryProvider(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  binistream* open(std::string) const override {
    // binisstream only reads through the pointer it is given.
    auto* stream = new binisstream(const_cast<uint8_t*>(data_), size_);
    stream->setFlag(binio::BigEndian, false);
    stream->setFlag(binio::FloatIEEE);
    return stream;
  }
  void close(binistream* stream) const override { delete stream; }

 private:
  const uint8_t* data_;
  size_t size_;
};

struct Song {
  AdlibPorts chip;
  ChscPlayer player{&chip};
  pc::dos::InterruptHandler savedTick = nullptr;
};
std::unique_ptr<Song> g_song;

// The HSC player's refresh rate is the BIOS tick itself (18.2 Hz): one
// update per tick, then the handler that was there before.
void SongTick() {
  if (!g_song) return;
  g_song->player.update();
  if (g_song->savedTick) g_song->savedTick();
}

// The tick hook and the chip went with their machine: nothing to undo.
void ForgetSong() { g_song.reset(); }

}  // namespace

void StartSong(const uint8_t* song, size_t size) {
  StopSong();
  if (!song) return;
  auto next = std::make_unique<Song>();
  const MemoryProvider provider(song, size);
  // Loading copies the song and rewinds, which sets the chip up.
  if (!next->player.load("embedded.hsc", provider)) return;
  next->savedTick = pc::dos::GetIntVec(kUserTickVector);
  g_song = std::move(next);
  pc::dos::SetIntVec(kUserTickVector, SongTick);
  pc::AtPowerOff(ForgetSong);
}

void StopSong() {
  if (!g_song) return;
  std::unique_ptr<Song> song = std::move(g_song);
  pc::dos::SetIntVec(kUserTickVector, song->savedTick);
  song->chip.init();
}

bool SongPlaying() { return g_song != nullptr; }

}  // namespace qb
