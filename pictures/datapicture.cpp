#include "pictures/datapicture.h"

#include <bit>
#include <cstring>

#include "pc/bios.h"
#include "pc/crt.h"
#include "pc/dos.h"
#include "pc/dosfile.h"
#include "pc/memory.h"
#include "pc/ports.h"
#include "pc/program.h"

namespace qb {

namespace {

constexpr uint8_t kImageSeparator = ',';
constexpr uint16_t kNoCode = 0xFFFF;
// Code sizes up to 11 keep every code inside the 4096-entry tables.
constexpr uint8_t kLargestDecodableCodeSize = 11;

uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}

}  // namespace

void DataPictureReader::FillChunk() {
  size_t done = 0;
  file_.BlockRead(fileBuffer, kChunkBytes, done);
  readPos = 0;
  readEnd = done;
  lastChunk = done < kChunkBytes;
  // What a short file does not deliver reads as zeros.
  if (lastChunk) std::memset(fileBuffer + done, 0, kChunkBytes - done);
}

void DataPictureReader::GatherSubBlocks() {
  if (readPos > readEnd) readPos = readEnd;  // a header longer than the file
  size_t count = carry;
  carry = 0;
  size_t out = 0;
  for (;;) {
    if (readPos + count > readEnd) {
      carry = uint8_t(count - (readEnd - readPos));
      count = readEnd - readPos;
    }
    std::memcpy(gatherBuffer + out, fileBuffer + readPos, count);
    out += count;
    readPos += count;
    count = 0;
    if (readPos < readEnd) count = fileBuffer[readPos++];
    if (count == 0 && readPos == readEnd) break;
  }
  gatherEnd = out;
  std::memset(gatherBuffer + out, 0, kGatherTail);
}

void DataPictureReader::DecodeImage() {
  const uint8_t minCodeSize = TakeByte();
  auto* block = static_cast<uint8_t*>(pc::dos::GetMem(kGatherHead + kChunkBytes + kGatherTail));
  if (!block || minCodeSize > kLargestDecodableCodeSize) {
    pc::dos::FreeMem(block);
    readPos = readEnd;
    return;
  }
  gatherBuffer = block + kGatherHead;
  const unsigned clearCode = 1u << minCodeSize;
  const unsigned endCode = clearCode + 1;
  const unsigned initialWidth = minCodeSize + 1u;
  for (unsigned c = 0; c < kTableSize; ++c) codeLength[c] = c < clearCode ? 1 : 0;  // the roots
  carry = 0;
  GatherSubBlocks();

  uint8_t* const video = pc::VgaMemoryPointer();
  outputOffset = 0;
  unsigned bitPos = 0;
  ptrdiff_t in = 0;  // below 0: among the bytes kept across a refill
  uint8_t first = 0;
  unsigned width = 0, limit = 0, nextCode = 0;
  unsigned oldCode = kNoCode;
  auto reset = [&] {
    width = initialWidth;
    limit = 1u << width;
    nextCode = clearCode + 2;
    oldCode = kNoCode;
  };
  // One code; false when the data has run out.
  auto readCode = [&](unsigned& code) {
    for (;;) {
      code = (Load32(gatherBuffer + in) >> bitPos) & ((1u << width) - 1);
      const unsigned advance = bitPos + width;
      const ptrdiff_t nextIn = in + ptrdiff_t(advance / 8);
      if (nextIn < ptrdiff_t(gatherEnd)) {
        in = nextIn;
        bitPos = advance % 8;
        return true;
      }
      if (lastChunk) return false;
      // At most two bytes are left; they go right before the next chunk's
      // gathered bytes and the code is read again across the join.
      const size_t kept = size_t(ptrdiff_t(gatherEnd) - in);
      std::memmove(gatherBuffer - kept, gatherBuffer + in, kept);
      FillChunk();
      GatherSubBlocks();
      in = -ptrdiff_t(kept);
    }
  };

  // A code of a string the table knows, with room for it and for a new
  // entry, taken with the state in locals: the video stores would otherwise
  // make every field be read again. The clear and end codes have no length
  // and go the long way below, as does anything else.
  auto fastRun = [&](unsigned& code) {
    if (oldCode == kNoCode) return true;
    const uint8_t* const bytes = gatherBuffer;
    const ptrdiff_t end = ptrdiff_t(gatherEnd);
    const unsigned root = clearCode;
    uint16_t out = outputOffset;
    unsigned mask = (1u << width) - 1;
    // The table has room: nextCode <= 4095.
    while (code < nextCode && nextCode <= 4095) {
      const unsigned length = codeLength[code];
      // Known (not 0), shorter than the stack, and inside video memory.
      if (length - 1 >= unsigned(kStackSize - 1) || size_t(out) + length > pc::kVgaMemoryBytes) break;
      uint8_t* to = video + out + length - 1;
      unsigned c = code;
      while (c >= root) {
        *to-- = codeSuffix[c];
        c = codePrefix[c];
      }
      *to = uint8_t(c);
      first = uint8_t(c);
      out = uint16_t(out + length);
      codeSuffix[nextCode] = first;
      codePrefix[nextCode] = uint16_t(oldCode);
      const unsigned oldLength = oldCode < nextCode ? codeLength[oldCode] : 0;
      codeLength[nextCode] = uint16_t(oldLength != 0 ? oldLength + 1 : 0);
      ++nextCode;
      if (nextCode >= limit && width < 12) {
        ++width;
        limit *= 2;
        mask = (1u << width) - 1;
      }
      oldCode = code;
      // The next code, when it ends inside the gathered bytes.
      const unsigned value = (Load32(bytes + in) >> bitPos) & mask;
      const unsigned advance = bitPos + width;
      const ptrdiff_t nextIn = in + ptrdiff_t(advance / 8);
      if (nextIn >= end) {
        outputOffset = out;
        return readCode(code);
      }
      code = value;
      in = nextIn;
      bitPos = advance % 8;
    }
    outputOffset = out;
    return true;
  };

  reset();
  unsigned code = 0;
  while (readCode(code)) {
    if (!fastRun(code)) break;
    if (code == clearCode) {
      reset();
      continue;
    }
    if (code == endCode) break;

    // A string whose length the table knows (built since the last clear from
    // whole strings) goes straight into video memory, last pixel first;
    // anything else takes the pixel stack with all its checks.
    const bool repeat = code >= nextCode;  // the previous string and its first pixel again
    if (repeat && oldCode == kNoCode) break;
    const unsigned base = repeat ? oldCode : code;
    const unsigned length = base < nextCode ? codeLength[base] + unsigned(repeat) : 0;
    uint16_t out = outputOffset;  // a local: the byte stores would make the field be read again
    if (base < nextCode && codeLength[base] != 0 && length < unsigned(kStackSize) &&
        size_t(out) + length <= pc::kVgaMemoryBytes) {
      uint8_t* to = video + out + length - 1;
      if (repeat) *to-- = first;
      unsigned c = base;
      while (c >= clearCode) {
        *to-- = codeSuffix[c];
        c = codePrefix[c];
      }
      *to = uint8_t(c);
      first = uint8_t(c);
      out = uint16_t(out + length);
    } else {
      int sp = 0;
      unsigned c = code;
      if (repeat) {
        pixelStack[sp++] = first;
        c = oldCode;
      }
      bool corrupt = false;
      while (c >= clearCode) {
        if (c >= nextCode || sp >= kStackSize) {
          corrupt = true;
          break;
        }
        pixelStack[sp++] = codeSuffix[c];
        c = codePrefix[c];
      }
      if (corrupt || sp >= kStackSize) break;
      first = uint8_t(c);
      pixelStack[sp++] = first;
      while (sp > 0) video[out++] = pixelStack[--sp];
    }

    if (oldCode != kNoCode && nextCode <= 4095) {
      codeSuffix[nextCode] = first;
      codePrefix[nextCode] = uint16_t(oldCode);
      // Known only when the string it extends is.
      const bool known = oldCode < nextCode && codeLength[oldCode] != 0;
      codeLength[nextCode] = known ? uint16_t(codeLength[oldCode] + 1) : 0;
      ++nextCode;
      if (nextCode >= limit && width < 12) {
        ++width;
        limit *= 2;
      }
    }
    oldCode = code;
    outputOffset = out;
  }

  pc::dos::FreeMem(block);
  gatherBuffer = nullptr;
  readPos = readEnd;
}

void ShowDataFilePicture(const std::string& fileName, int32_t offset) {
  pc::dos::File file;
  if (file.Open(fileName, pc::dos::Access::Read) != pc::dos::kOk || file.Seek(offset) != pc::dos::kOk) {
    pc::crt::WriteLine("Open error");
    pc::Exit(0);
  }
  auto* buffer = static_cast<uint8_t*>(pc::dos::GetMem(DataPictureReader::kChunkBytes));
  if (!buffer) return;
  DataPictureReader reader(file, buffer);
  reader.FillChunk();

  // The signature is not looked at, nor the colour table's presence bit: a
  // table always follows the logical screen descriptor.
  reader.readPos = 6;
  const uint8_t flags = reader.fileBuffer[reader.readPos + 4];
  const int colours = 1 << ((flags & 7) + 1);
  reader.readPos += 7;

  pc::bios::SetVideoMode(0x13);
  pc::Out(0x3C8, 0);
  for (int i = 0; i < colours * 3; ++i) pc::Out(0x3C9, uint8_t(reader.fileBuffer[reader.readPos + size_t(i)] >> 2));
  reader.readPos += size_t(colours) * 3;

  // DecodeImage leaves readPos at readEnd, so only the first image is drawn;
  // anything but an image first (an extension) draws nothing.
  uint8_t introducer = 0;
  do {
    introducer = reader.TakeByte();
    if (introducer == kImageSeparator) {
      reader.readPos += 9;  // position, size and flags: not used
      reader.DecodeImage();
    }
  } while (introducer == kImageSeparator && reader.readPos < reader.readEnd);

  file.Close();
  pc::dos::FreeMem(buffer);
}

void PlotPixel(uint16_t x, uint16_t y, uint8_t colour) { pc::VgaMemoryPointer()[uint16_t(320 * y + x)] = colour; }

void LineWipe() {
  for (uint16_t row = 0; row < 200; row += 2) {
    pc::crt::Delay(10);
    for (uint16_t x = 0; x < 320; ++x) PlotPixel(x, row, 1);
  }
  for (int row = 199; row >= 1; row -= 2) {
    pc::crt::Delay(10);
    for (uint16_t x = 0; x < 320; ++x) PlotPixel(x, uint16_t(row), 1);
  }
}

}  // namespace qb
