#include "sound/loaders.h"

#include <cstring>
#include <new>

#include "pc/services/dos.h"
#include "sound/soundkit.h"
#include "sound/soundstart.h"

namespace qb {

namespace {

using pc::dos::File;

enum : uint16_t { kNoMemory = 1, kCardRefused = 2, kNotFound = 3, kBadFormat = 4, kDamaged = 5 };
constexpr uint16_t kMaxChannels = 16;  // there are 16 pan positions
constexpr uint32_t kPeriodClock = 3579364;

uint32_t Le32(const uint8_t* b) {
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}
uint16_t Le16(const uint8_t* b) { return uint16_t(b[0] | b[1] << 8); }
void Put16(uint8_t* b, uint16_t v) {
  b[0] = uint8_t(v);
  b[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* b, uint32_t v) {
  Put16(b, uint16_t(v));
  Put16(b + 2, uint16_t(v >> 16));
}

// Reads exactly count bytes (every read count is 16-bit).
bool ReadAll(File& file, void* buffer, size_t count) {
  size_t done = 0;
  return file.BlockRead(buffer, count, done) == pc::dos::kOk && done == count;
}

bool SkipForward(File& file, uint32_t distance) {
  int64_t at = 0;
  return file.Position(at) == pc::dos::kOk && file.Seek(at + int64_t(distance)) == pc::dos::kOk;
}

SampleRecord* NewSampleRecord() {
  void* block = pc::dos::GetRecord<SampleRecord>();
  if (!block) return nullptr;
  return new (block) SampleRecord{};
}

// Reads the record's data into a new block and hands it to the kit; on
// failure sets the code and releases the block and the record.
SampleRecord* LoadData(File& file, SampleRecord* sample) {
  const uint32_t length = sample->Length();
  const size_t blockBytes = length & 0xFFFF;
  uint8_t* block = static_cast<uint8_t*>(pc::dos::GetMem(blockBytes));
  if (!block) {
    soundError = kNoMemory;
    pc::dos::FreeMem(sample);
    return nullptr;
  }
  sample->dataAddress = reinterpret_cast<uintptr_t>(block);
  sample->home = SampleRecord::kSystem;
  size_t done = 0;
  // A length of 65,536 or more never matches the 16-bit count read.
  if (file.BlockRead(block, blockBytes, done) != pc::dos::kOk || done != length) {
    soundError = kDamaged;
    pc::dos::FreeMem(block);
    pc::dos::FreeMem(sample);
    return nullptr;
  }
  if (SoundKit::UploadSample(sample) != 0) {
    soundError = kCardRefused;
    pc::dos::FreeMem(block);
    pc::dos::FreeMem(sample);
    return nullptr;
  }
  // The card keeps its own copy: the system one goes at once.
  if (SoundKit::SampleStorage() == 2) pc::dos::FreeMem(block);
  return sample;
}

}  // namespace

SampleRecord* LoadInstrument(File& file) {
  SampleRecord* sample = NewSampleRecord();
  if (!sample) {
    soundError = kNoMemory;
    return nullptr;
  }
  if (!ReadAll(file, sample->header, SampleRecord::kHeaderBytes)) {
    soundError = kDamaged;
    pc::dos::FreeMem(sample);
    return nullptr;
  }
  Put32(sample->header + 28, 0);
  if (sample->Length() == 0) return sample;  // nothing to upload
  return LoadData(file, sample);
}

uint8_t* LoadPattern(File& file) {
  uint8_t word[2];
  if (!ReadAll(file, word, 2)) {
    soundError = kDamaged;
    return nullptr;
  }
  const uint16_t length = Le16(word);
  if (length < 2) {  // the length counts itself
    soundError = kDamaged;
    return nullptr;
  }
  uint8_t* block = static_cast<uint8_t*>(pc::dos::GetMem(length));
  if (!block) {
    soundError = kNoMemory;
    return nullptr;
  }
  Put16(block, length);
  if (!ReadAll(file, block + 2, length - 2u)) {
    soundError = kDamaged;
    pc::dos::FreeMem(block);
    return nullptr;
  }
  return block;
}

ModuleRecord* LoadModule(const std::string& fileName, uint32_t offset) {
  void* memory = pc::dos::GetRecord<ModuleRecord>();
  if (!memory) {
    soundError = kNoMemory;
    return nullptr;
  }
  ModuleRecord* module = new (memory) ModuleRecord{};
  File file;
  // code 0: already set by the step that failed
  auto fail = [&](uint16_t code) -> ModuleRecord* {
    if (code) soundError = code;
    if (file.IsOpen()) file.Close();
    FreeModule(module);
    return nullptr;
  };

  if (file.Open(fileName, pc::dos::Access::ReadWrite) != pc::dos::kOk) return fail(kNotFound);
  if (file.Seek(offset) != pc::dos::kOk) return fail(kDamaged);
  uint8_t form[12];
  if (!ReadAll(file, form, sizeof form)) return fail(kDamaged);
  if (std::memcmp(form, "RIFF", 4) != 0 || std::memcmp(form + 8, "DSMF", 4) != 0) return fail(kBadFormat);

  // The form ends at the file's end at the latest: a size that reaches past
  // it is a damaged file, known here rather than after reading up to the
  // end (a huge file would take long, only to come up short there).
  int64_t fileSize = 0;
  if (file.Size(fileSize) != pc::dos::kOk ||
      int64_t(Le32(form + 4)) + int64_t(offset) + 8 > fileSize)
    return fail(kDamaged);
  uint32_t remaining = Le32(form + 4) - 4;
  size_t instruments = 0, patterns = 0;
  // Ends only when the chunk sizes add up to the form size exactly; sizes
  // that do not run on until a read comes up short.
  while (remaining != 0) {
    uint8_t chunk[8];
    if (!ReadAll(file, chunk, sizeof chunk)) return fail(kDamaged);
    const uint32_t size = Le32(chunk + 4);
    remaining -= size + 8;
    if (std::memcmp(chunk, "SONG", 4) == 0) {
      if (size > ModuleRecord::kSongBytes) return fail(kDamaged);
      if (!ReadAll(file, module->song, size)) return fail(kDamaged);
      if (module->ChannelCount() > kMaxChannels) return fail(kDamaged);
    } else if (std::memcmp(chunk, "INST", 4) == 0) {
      if (instruments == ModuleRecord::kInstruments) return fail(kDamaged);
      SampleRecord* sample = LoadInstrument(file);
      if (!sample) return fail(0);
      module->instruments[instruments++] = sample;
    } else if (std::memcmp(chunk, "PATT", 4) == 0) {
      if (patterns == ModuleRecord::kPatterns) return fail(kDamaged);
      uint8_t* pattern = LoadPattern(file);
      if (!pattern) return fail(0);
      module->patterns[patterns++] = pattern;
    } else if (!SkipForward(file, size)) {
      return fail(kDamaged);
    }
  }
  file.Close();
  return module;
}

SampleRecord* LoadSample(const std::string& fileName, uint32_t offset) {
  SampleRecord* sample = NewSampleRecord();
  if (!sample) {
    soundError = kNoMemory;
    return nullptr;
  }
  File file;
  auto fail = [&](uint16_t code) -> SampleRecord* {
    soundError = code;
    if (file.IsOpen()) file.Close();
    pc::dos::FreeMem(sample);
    return nullptr;
  };
  if (file.Open(fileName, pc::dos::Access::ReadWrite) != pc::dos::kOk) return fail(kNotFound);
  if (file.Seek(offset) != pc::dos::kOk) return fail(kDamaged);
  uint8_t h[44];
  if (!ReadAll(file, h, sizeof h)) return fail(kDamaged);
  if (std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "WAVE", 4) != 0 || std::memcmp(h + 12, "fmt ", 4) != 0 ||
      Le16(h + 20) != 1 || Le16(h + 22) != 1 || Le16(h + 34) != 8 || std::memcmp(h + 36, "data", 4) != 0)
    return fail(kBadFormat);
  const uint32_t rate = Le32(h + 24);
  if (rate == 0) return fail(kBadFormat);  // no period for it

  Put16(sample->header + 34, uint16_t(kPeriodClock / rate));
  Put32(sample->header + 16, Le32(h + 40));
  Put16(sample->header + 32, uint16_t(rate));
  sample->header[15] = 64;
  // An empty data chunk is a sample without data, as an instrument of
  // length 0: it loads, and plays as nothing.
  if (sample->Length() != 0) {
    sample = LoadData(file, sample);
    if (!sample) {
      file.Close();
      return nullptr;
    }
  }
  file.Close();
  return sample;
}

void FreeSample(SampleRecord*& sample) {
  if (!sample) return;
  if (sample->dataAddress != 0) {
    SoundKit::ReleaseSample(sample);
    // The record knows where its data went, so a card copy is never taken
    // for a system block, also after the kit was shut down.
    if (sample->home == SampleRecord::kSystem) pc::dos::FreeMem(sample->SystemData());
  }
  pc::dos::FreeMem(sample);
  sample = nullptr;
}

void FreeModule(ModuleRecord*& module) {
  if (!module) return;
  for (SampleRecord*& instrument : module->instruments) FreeSample(instrument);
  for (uint8_t*& pattern : module->patterns) {
    pc::dos::FreeMem(pattern);
    pattern = nullptr;
  }
  pc::dos::FreeMem(module);
  module = nullptr;
}

}  // namespace qb
