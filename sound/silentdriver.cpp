// The driver for no card (type 0, and types above 5): it accepts every
// request and plays nothing.
#include "sound/kitdriver.h"
#include "sound/loaders.h"

namespace qb::SoundKit {

namespace {

class Silent : public Driver {
 public:
  bool Open(const SoundConfig&) override {
    nextAddress_ = 0;
    return true;
  }
  void Close() override {}
  uint16_t Storage() const override { return 2; }
  bool MixesMusic() const override { return false; }
  int MusicRate() const override { return 0; }
  bool Upload(SampleRecord& sample) override {
    nextAddress_ += 0x10000;  // a card address of its own for every sample
    sample.dataAddress = nextAddress_;
    sample.home = SampleRecord::kCard;
    return true;
  }
  void Release(SampleRecord&) override {}
  bool ReadBack(const SampleRecord&, uint8_t*, size_t) override { return false; }
  void Play(const SampleRecord&, int, double, float) override {}
  void Silence(const SampleRecord*) override {}
  void Poll(Music&) override {}

 private:
  uintptr_t nextAddress_ = 0;
};

}  // namespace

Driver& SilentDriver() {
  static Silent driver;
  return driver;
}

}  // namespace qb::SoundKit
