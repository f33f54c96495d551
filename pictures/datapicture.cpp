#include "pictures/datapicture.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "pc/services/bios.h"
#include "pc/services/crt.h"
#include "pc/services/dos.h"
#include "pc/services/dosfile.h"
#include "pc/services/memory.h"
#include "pc/services/ports.h"
#include "pc/services/program.h"
#include "pictures/lzw.h"

namespace qb {

namespace {

constexpr uint8_t kImageSeparator = ',';
constexpr uint16_t kNoCode = 0xFFFF;
// Code sizes up to 11 keep every code inside the 4096-entry tables.
constexpr uint8_t kLargestDecodableCodeSize = 11;
// The header is the only part read past the bytes a chunk holds: the screen
// descriptor, the colour table, an image's introducer, its descriptor and
// its code size, all within the first chunk. Every later read stops at
// readEnd.
constexpr size_t kHeaderReach = 13 + 3 * 256 + 1 + 9 + 1;
static_assert(kHeaderReach <= DataPictureReader::kChunkBytes);

}  // namespace

void DataPictureReader::FillChunk() {
  size_t done = 0;
  file_.BlockRead(fileBuffer, kChunkBytes, done);
  readPos = 0;
  readEnd = done;
  lastChunk = done < kChunkBytes;
  // What a short file does not deliver reads as zeros (as far as any read
  // looks past it).
  if (lastChunk && done < kHeaderReach) std::memset(fileBuffer + done, 0, kHeaderReach - done);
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

// The steps of DecodeImage, each forced inline into it (lzw.h), follow the
// state they share: what one DecodeImage keeps besides the table and the
// gathered bytes.
struct DataPictureReader::Decoding {
  unsigned clearCode = 0, endCode = 0, initialWidth = 0;
  unsigned width = 0, limit = 0, nextCode = 0;
  unsigned oldCode = kNoCode;  // none right after a clear code
  uint8_t first = 0;           // the first pixel of the last string written
  // Where the next code starts: a byte of gatherBuffer and a bit in it. Below
  // 0: among the bytes kept across a refill.
  ptrdiff_t in = 0;
  unsigned bitPos = 0;
  uint8_t* video = nullptr;
  // Pixels written so far (outputOffset is this count's low 16 bits), and
  // the count where the last string written began.
  size_t written = 0, oldStart = 0;
};

QB_LZW_STEP void DataPictureReader::ResetTable(Decoding& d) {
  d.width = d.initialWidth;
  d.limit = 1u << d.width;
  d.nextCode = d.clearCode + 2;
  d.oldCode = kNoCode;
}

QB_LZW_STEP bool DataPictureReader::ReadCode(Decoding& d, unsigned& code) {
  for (;;) {
    code = (lzw::Load32(gatherBuffer + d.in) >> d.bitPos) & ((1u << d.width) - 1);
    const unsigned advance = d.bitPos + d.width;
    const ptrdiff_t nextIn = d.in + ptrdiff_t(advance / 8);
    if (nextIn < ptrdiff_t(gatherEnd)) {
      d.in = nextIn;
      d.bitPos = advance % 8;
      return true;
    }
    if (lastChunk) return false;
    // At most two bytes are left; they go right before the next chunk's
    // gathered bytes and the code is read again across the join.
    const size_t kept = size_t(ptrdiff_t(gatherEnd) - d.in);
    std::memmove(gatherBuffer - kept, gatherBuffer + d.in, kept);
    FillChunk();
    GatherSubBlocks();
    d.in = -ptrdiff_t(kept);
  }
}

// The string of a code the table knows, `length` pixels, to video memory at
// `out` (the caller made sure of the room). Every such string was written
// whole before (the entry is the previous string and the first pixel of the
// one after it): copied from there while video memory has not come round
// over those pixels since, else walked back through the table. Returns its
// first pixel.
QB_LZW_STEP uint8_t DataPictureReader::WriteKnownString(const Decoding& d, unsigned code, unsigned length,
                                                        uint16_t out) {
  uint8_t* const to = d.video + out;
  if (code < d.clearCode) {
    *to = uint8_t(code);
    return uint8_t(code);
  }
  const size_t from = codeStart[code];
  const unsigned fromOffset = uint16_t(from);
  if (d.written - from <= pc::kVgaMemoryBytes - length && fromOffset + length <= pc::kVgaMemoryBytes) {
    // The first pixel from where it is copied: read back from the copy, it
    // would wait for the stores.
    const uint8_t first = d.video[fromOffset];
    lzw::CopyBytes(to, d.video + fromOffset, length);
    return first;
  }
  return lzw::WriteString(to + length - 1, code, d.clearCode, codePrefix, codeSuffix);
}

// The tight loop (lzw.h): codes of strings the table knows, with room for
// them in video memory and for a new entry in the table. The clear and end
// codes have no length. False when the data ran out.
QB_LZW_STEP bool DataPictureReader::TightLoop(Decoding& d, unsigned& code) {
  if (d.oldCode == kNoCode) return true;
  const uint8_t* const bytes = gatherBuffer;
  const ptrdiff_t end = ptrdiff_t(gatherEnd);
  unsigned mask = (1u << d.width) - 1;
  // The previous string's length: from the table once, then each string's
  // as it is written (no entry made since changes it).
  unsigned oldLength = d.oldCode < d.nextCode ? codeLength[d.oldCode] : 0;
  // The table has room: nextCode <= 4095.
  while (code < d.nextCode && d.nextCode <= 4095) {
    const unsigned length = codeLength[code];
    const uint16_t out = uint16_t(d.written);
    // Known (not 0), shorter than the stack, and inside video memory.
    if (length - 1 >= unsigned(kStackSize - 1) || size_t(out) + length > pc::kVgaMemoryBytes) break;
    d.first = WriteKnownString(d, code, length, out);
    codeSuffix[d.nextCode] = d.first;
    codePrefix[d.nextCode] = uint16_t(d.oldCode);
    codeStart[d.nextCode] = d.oldStart;
    codeLength[d.nextCode] = uint16_t(oldLength != 0 ? oldLength + 1 : 0);
    oldLength = length;
    ++d.nextCode;
    if (d.nextCode >= d.limit && lzw::WidenCodes(d.limit, d.width)) mask = (1u << d.width) - 1;
    d.oldCode = code;
    d.oldStart = d.written;
    d.written += length;
    // The next code, when it ends inside the gathered bytes.
    const unsigned value = (lzw::Load32(bytes + d.in) >> d.bitPos) & mask;
    const unsigned advance = d.bitPos + d.width;
    const ptrdiff_t nextIn = d.in + ptrdiff_t(advance / 8);
    if (nextIn >= end) {
      outputOffset = uint16_t(d.written);
      return ReadCode(d, code);
    }
    code = value;
    d.in = nextIn;
    d.bitPos = advance % 8;
  }
  outputOffset = uint16_t(d.written);
  return true;
}

// The string of `code` into video memory: a length the table knows (built
// since the last clear from whole strings) goes straight to its place, last
// pixel first; anything else takes the pixel stack with all its checks.
// False for a code the table cannot give: corrupt data.
QB_LZW_STEP bool DataPictureReader::WriteString(Decoding& d, unsigned code) {
  const bool repeat = code >= d.nextCode;  // the previous string and its first pixel again
  if (repeat && d.oldCode == kNoCode) return false;
  const unsigned base = repeat ? d.oldCode : code;
  const unsigned length = base < d.nextCode ? codeLength[base] + unsigned(repeat) : 0;
  uint16_t out = outputOffset;
  if (base < d.nextCode && codeLength[base] != 0 && length < unsigned(kStackSize) &&
      size_t(out) + length <= pc::kVgaMemoryBytes) {
    const uint8_t first = WriteKnownString(d, base, codeLength[base], out);
    if (repeat) d.video[out + length - 1] = d.first;
    d.first = first;
    outputOffset = uint16_t(out + length);
    d.written += length;
    return true;
  }
  int sp = 0;
  unsigned c = code;
  if (repeat) {
    pixelStack[sp++] = d.first;
    c = d.oldCode;
  }
  while (c >= d.clearCode) {
    if (c >= d.nextCode || sp >= kStackSize) return false;
    pixelStack[sp++] = codeSuffix[c];
    c = codePrefix[c];
  }
  if (sp >= kStackSize) return false;
  d.first = uint8_t(c);
  pixelStack[sp++] = d.first;
  d.written += size_t(sp);
  while (sp > 0) d.video[out++] = pixelStack[--sp];
  outputOffset = out;
  return true;
}

// The entry the last string makes: the previous string and this one's first
// pixel, known in length only when the previous string is.
QB_LZW_STEP void DataPictureReader::AddEntry(Decoding& d) {
  if (d.oldCode == kNoCode || d.nextCode > 4095) return;
  codeSuffix[d.nextCode] = d.first;
  codePrefix[d.nextCode] = uint16_t(d.oldCode);
  codeStart[d.nextCode] = d.oldStart;
  const bool known = d.oldCode < d.nextCode && codeLength[d.oldCode] != 0;
  codeLength[d.nextCode] = known ? uint16_t(codeLength[d.oldCode] + 1) : 0;
  ++d.nextCode;
  if (d.nextCode >= d.limit) lzw::WidenCodes(d.limit, d.width);
}

// Codes are taken in runs by the tight loop; each code it leaves is decoded
// the long way before the next run.
void DataPictureReader::DecodeImage() {
  const uint8_t minCodeSize = TakeByte();
  auto* block = static_cast<uint8_t*>(pc::dos::GetMem(kGatherHead + kChunkBytes + kGatherTail));
  if (!block || minCodeSize > kLargestDecodableCodeSize) {
    pc::dos::FreeMem(block);
    readPos = readEnd;
    return;
  }
  gatherBuffer = block + kGatherHead;
  Decoding d;
  d.clearCode = 1u << minCodeSize;
  d.endCode = d.clearCode + 1;
  d.initialWidth = minCodeSize + 1u;
  // The roots are one pixel, the rest not known (two fills).
  std::fill_n(codeLength, d.clearCode, uint16_t(1));
  std::fill_n(codeLength + d.clearCode, kTableSize - d.clearCode, uint16_t(0));
  carry = 0;
  GatherSubBlocks();
  d.video = pc::VgaMemoryPointer();
  outputOffset = 0;

  ResetTable(d);
  unsigned code = 0;
  while (ReadCode(d, code)) {
    if (!TightLoop(d, code)) break;
    if (code == d.clearCode) {
      ResetTable(d);
      continue;
    }
    if (code == d.endCode) break;
    const size_t start = d.written;
    if (!WriteString(d, code)) break;
    AddEntry(d);
    d.oldCode = code;
    d.oldStart = start;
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
  // The components to the DAC's data port, 6 bits each, in one string.
  uint8_t components[256 * 3];
  for (int i = 0; i < colours * 3; ++i) components[i] = uint8_t(reader.fileBuffer[reader.readPos + size_t(i)] >> 2);
  pc::OutString(0x3C9, components, size_t(colours) * 3);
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
