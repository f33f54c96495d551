#include "pictures/gifpicture.h"

#include <algorithm>
#include <cstring>

#include "pc/services/crt.h"
#include "pc/services/dos.h"
#include "pc/services/dosfile.h"
#include "pc/services/graph.h"
#include "pc/services/program.h"
#include "pictures/lzw.h"

namespace qb {

namespace {

constexpr uint8_t kImageSeparator = ',';
constexpr size_t kStreamBufferSize = 2048;
constexpr uint32_t kCodeMask[13] = {0x0,  0x1,   0x3,   0x7,   0xF,   0x1F,  0x3F,
                                    0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
// Code sizes up to 11 keep every code inside the 4096-entry tables.
constexpr uint8_t kLargestDecodableCodeSize = 11;

uint16_t Word(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// The pixels of each table string since the last clear code, 0 where not
// known. Kept outside the object: its size on the DOS heap stays as it was.
// One picture decodes at a time, on the program's thread.
uint16_t g_stringLength[GifPicture::kTableSize];
// The current sub-block as blockData holds it, with room past its end so
// that a code is one 32-bit load.
uint8_t g_blockCopy[256 + 4];
// The strings of the table a word at a time (lzw.h), for those of known
// length. Outside the object for the same reason.
lzw::Pieces g_pieces;
// The row as it is decoded, 7 bytes of room past it for a string's last
// word. Outside the object for the same reason.
uint8_t g_row[GifPicture::kRowBufferSize + 8];
// A string that runs past its row's end, written whole (7 bytes of room for
// the last word) before it is copied into the rows.
uint8_t g_crossing[GifPicture::kTableSize + 8];

}  // namespace

GifPicture::~GifPicture() { ReleaseStream(); }

void GifPicture::Done() {
  pc::graph::CloseGraph();
  ReleaseStream();
}

void GifPicture::ReleaseStream() {
  if (!stream) return;
  // A stream the machine already closed (it was switched off since) took
  // its heap with it.
  if (pc::dos::CloseKeptStream(stream)) pc::dos::FreeMem(streamBlock_);
  stream = nullptr;
  streamBlock_ = nullptr;
}

// An empty stream is never read; a failed one delivers zeros.
bool GifPicture::ReadStream(void* buffer, size_t count) {
  if (!stream) return false;
  stream->Read(buffer, count);
  return stream->Status() == 0;
}

void GifPicture::Init(const std::string& fileName) {
  std::string name = fileName.substr(0, 255);
  if (name.find('.') == std::string::npos) name += ".gif";

  // The stream and its buffer take their room on the heap.
  streamBlock_ = pc::dos::GetMem(pc::dos::kStreamRecordBytes + kStreamBufferSize);
  // Start-up never releases its picture, and DOS keeps such a file open
  // until the program ends.
  if (streamBlock_) stream = pc::dos::OpenKeptStream(name, pc::dos::Access::ReadWrite, kStreamBufferSize);

  ReadStream(signature, sizeof signature);
  if (signature[0] != 'G' || signature[1] != 'I' || signature[2] != 'F') SetError(kGifNotGif);

  uint8_t screen[7] = {};
  ReadStream(screen, sizeof screen);
  screenWidth = Word(screen);
  screenHeight = Word(screen + 2);
  screenFlags = screen[4];
  backgroundIndex = screen[5];
  aspectRatio = screen[6];

  if (screenFlags & 0x80) {
    colourCount = uint16_t(1 << ((screenFlags & 7) + 1));
    ReadStream(globalColours, colourCount * 3u);
  } else {
    SetError(kGifNoGlobalColours);
  }

  uint8_t descriptor[10] = {};
  ReadStream(descriptor, sizeof descriptor);
  separator = descriptor[0];
  imageLeft = Word(descriptor + 1);
  imageTop = Word(descriptor + 3);
  imageWidth = Word(descriptor + 5);
  imageHeight = Word(descriptor + 7);
  imageFlags = descriptor[9];
  if (separator != kImageSeparator) SetError(kGifNoImageFirst);

  if (imageFlags & 0x80) {
    colourCount = uint16_t(1 << ((imageFlags & 7) + 1));
    ReadStream(localColours, colourCount * 3u);
    hasLocalColours = true;
  } else {
    hasLocalColours = false;
  }
  if (imageFlags & 0x40) {
    interlaced = true;
    pass = 0;
  }
  if (!stream || stream->Status() != 0) SetError(kGifNoStream);
}

void GifPicture::InitGraphics() {
  int driver = pc::graph::InstallUserDriver("svga256");
  int mode = 2;
  pc::graph::InitGraph(driver, mode, kGraphicsDriverDirectory);
  const int result = pc::graph::GraphResult();
  if (result != pc::graph::grOk) {
    pc::crt::WriteLine("Graphics Error: " + pc::graph::GraphErrorMsg(result));
    pc::Exit(99);
  }
  const uint8_t* colours = hasLocalColours ? localColours : globalColours;
  for (int i = 0; i < colourCount; ++i)
    pc::graph::SetRGBPalette(i, colours[i * 3] >> 2, colours[i * 3 + 1] >> 2, colours[i * 3 + 2] >> 2);
}

void GifPicture::InitDecoder() {
  // A stream that failed in the header stands wherever it stopped; nothing
  // more is read from it.
  if (!stream || stream->Status() != 0) {
    dataEnded_ = true;
  } else {
    if (!ReadStream(&minCodeSize, 1)) dataEnded_ = true;
    if (minCodeSize < 2 || minCodeSize > 9) SetError(kGifBadCodeSize);
    if (minCodeSize > kLargestDecodableCodeSize) dataEnded_ = true;
  }
  if (!dataEnded_) {
    codeWidth = uint16_t(minCodeSize + 1);
    clearCode = uint16_t(1 << minCodeSize);
    endCode = uint16_t(clearCode + 1);
    lastRoot = uint16_t(clearCode - 1);
  }
  bytesLeft = 0;
  bitsLeft = 0;
  row = 0;
}

void GifPicture::ReadSubBlock() {
  if (dataEnded_) return;
  if (!ReadStream(&blockLength, 1)) {
    // The file ended where a sub-block should be.
    SetError(kGifEmptySubBlock);
    dataEnded_ = true;
    return;
  }
  if (blockLength == 0) {
    // The block terminator while codes are still wanted: the image data
    // ends here, as GIF defines it. Nothing after it is image data, and a
    // run of them (a file of zeros) is not read to its end.
    SetError(kGifEmptySubBlock);
    dataEnded_ = true;
    return;
  }
  if (!ReadStream(blockData + 1, blockLength)) {
    SetError(kGifEmptySubBlock);
    dataEnded_ = true;
    return;
  }
  blockIndex = 1;
  bytesLeft = blockLength;
  std::copy(std::begin(blockData), std::end(blockData), g_blockCopy);
}

// Most codes lie inside the current sub-block: the same bits, taken in one
// step, inline in the decoding loop. Reaching a sub-block's end (or the
// data's) goes the long way, GetCodeAcrossBlocks.
inline uint16_t GifPicture::GetCode() {
  if (dataEnded_) return endCode;
  const int need = codeWidth - bitsLeft;  // bits still wanted past currentByte's
  if (need <= 0) {
    const uint32_t value = uint32_t(currentByte) >> (8 - bitsLeft);
    bitsLeft = int16_t(-need);
    return uint16_t(value & kCodeMask[codeWidth]);
  }
  if (const int bytes = (need + 7) >> 3; bytes <= bytesLeft) {
    uint32_t value = bitsLeft ? uint32_t(currentByte) >> (8 - bitsLeft) : 0;
    const uint8_t* next = blockData + blockIndex;
    value |= uint32_t(next[0]) << bitsLeft;
    if (bytes == 2) value |= uint32_t(next[1]) << (bitsLeft + 8);
    currentByte = next[bytes - 1];
    blockIndex = uint16_t(blockIndex + bytes);
    bytesLeft = int16_t(bytesLeft - bytes);
    bitsLeft = int16_t(bitsLeft + 8 * bytes - codeWidth);
    return uint16_t(value & kCodeMask[codeWidth]);
  }
  return GetCodeAcrossBlocks();
}

uint16_t GifPicture::GetCodeAcrossBlocks() {
  if (bitsLeft == 0) {
    if (bytesLeft <= 0) ReadSubBlock();
    if (dataEnded_) return endCode;
    currentByte = blockData[blockIndex & 0xFF];
    ++blockIndex;
    bitsLeft = 8;
    --bytesLeft;
  }
  uint32_t value = uint32_t(currentByte) >> (8 - bitsLeft);
  while (codeWidth > bitsLeft) {
    if (bytesLeft <= 0) ReadSubBlock();
    if (dataEnded_) return endCode;
    currentByte = blockData[blockIndex & 0xFF];
    ++blockIndex;
    value |= uint32_t(currentByte) << bitsLeft;
    bitsLeft = int16_t(bitsLeft + 8);
    --bytesLeft;
  }
  bitsLeft = int16_t(bitsLeft - codeWidth);
  return uint16_t(value & kCodeMask[codeWidth]);
}

bool GifPicture::Push(uint8_t pixel) {
  if (stackTop_ >= kTableSize) return false;
  stack[stackTop_++] = pixel;
  return true;
}

void GifPicture::OutputString(uint16_t& code) {
  const uint16_t root = lastRoot;
  uint16_t c = code;
  int top = stackTop_;
  while (c > root) {
    if (top >= kTableSize - 1) {
      // Only a table that corrupt data made circular gives a longer string.
      SetError(kGifBadCode);
      dataEnded_ = true;
      break;
    }
    stack[top++] = suffix[c];
    c = prefix[c];
  }
  stack[top++] = uint8_t(c);
  stackTop_ = uint16_t(top);
  code = c;
}

void GifPicture::DrawRow() {
  const int width = imageWidth < kRowBufferSize ? imageWidth : kRowBufferSize;
  const int y = row;
  pc::graph::PutRow(y, g_row, width);  // PutPixel for each of its pixels
  row = int16_t(row + 1);
  if (interlaced) {
    if (pass <= 1)
      row = int16_t(row + 7);
    else if (pass == 2)
      row = int16_t(row + 3);
    else if (pass == 3)
      row = int16_t(row + 1);
    if (row >= imageHeight) {
      ++pass;
      if (pass == 1)
        row = 4;
      else if (pass == 2)
        row = 2;
      else if (pass == 3)
        row = 1;
    }
  }
}

// The steps of Draw's decoding, each forced inline into Decode (lzw.h),
// follow the state they share: what one Draw keeps besides the table and
// the bit reader's fields.
struct GifPicture::Decoding {
  uint16_t oldCode = 0;
  // Pixels still to come in the row. A count of 0 wraps, as the 16-bit
  // counter does: 65536 pixels to the row.
  uint16_t pixelsLeft = 0;
  int position = 0;  // where the row's next pixel goes in g_row
  // Lengths are tracked from the first clear code on: every entry since
  // then was added in order, so one below nextCode is current.
  bool lengthsTracked = false;
  // The tight loop's bit position in the current sub-block (blockIndex * 8 -
  // bitsLeft) and where the block ends; a code that does not end inside it
  // is read by GetCode from the fields.
  uint32_t bitPos = 0, blockEnd = 0;

  int UntilRow() const { return pixelsLeft == 0 ? 0x10000 : int(pixelsLeft); }
};

QB_LZW_STEP unsigned GifPicture::LengthOf(const Decoding& d, uint16_t code) const {
  if (code <= lastRoot) return 1;
  return d.lengthsTracked && code > endCode && code < nextCode ? g_stringLength[code] : 0;
}

QB_LZW_STEP bool GifPicture::AddEntry(Decoding& d, uint8_t first) {
  if (nextCode >= codeLimit) return false;
  suffix[nextCode] = first;
  prefix[nextCode] = d.oldCode;
  const unsigned length = LengthOf(d, d.oldCode);
  g_pieces.Add(nextCode, d.oldCode, length, first);
  g_stringLength[nextCode] = uint16_t(length != 0 && length < kTableSize ? length + 1 : 0);
  ++nextCode;
  return true;
}

QB_LZW_STEP void GifPicture::WidenCodes() {
  if (nextCode >= codeLimit && !lzw::WidenCodes(codeLimit, codeWidth)) SetError(kGifTableFull);
}

QB_LZW_STEP void GifPicture::Advance(Decoding& d, int count) {
  d.position += count;
  if (count == d.UntilRow()) {
    DrawRow();
    d.position = 0;
    d.pixelsLeft = imageWidth;
  } else {
    d.pixelsLeft = uint16_t(d.pixelsLeft - count);
  }
}

QB_LZW_STEP bool GifPicture::WriteKnownString(Decoding& d, uint16_t code, uint16_t& first) {
  const int length = int(LengthOf(d, code));
  if (length == 0 || length > d.UntilRow() || d.position + length > kRowBufferSize) return false;
  first = g_pieces.Write(g_row + d.position, code, unsigned(length));
  Advance(d, length);
  return true;
}

QB_LZW_STEP void GifPicture::WriteString(Decoding& d, uint16_t code) {
  uint16_t first = code;
  if (!WriteKnownString(d, code, first)) OutputString(first);
}

QB_LZW_STEP void GifPicture::TakeBits(Decoding& d) {
  d.bitPos = uint32_t(blockIndex * 8 - bitsLeft);
  d.blockEnd = dataEnded_ ? 0 : uint32_t(blockIndex + std::max<int>(bytesLeft, 0)) * 8;
}

QB_LZW_STEP void GifPicture::GiveBits(const Decoding& d) {
  const uint16_t index = uint16_t((d.bitPos + 7) >> 3);
  if (index == blockIndex && d.bitPos == uint32_t(blockIndex * 8 - bitsLeft)) return;
  bytesLeft = int16_t(bytesLeft - (index - blockIndex));
  blockIndex = index;
  bitsLeft = int16_t(index * 8 - d.bitPos);
  currentByte = blockData[index - 1];
}

QB_LZW_STEP uint16_t GifPicture::NextCodeInBlock(Decoding& d, uint16_t width, uint32_t mask) {
  if (d.bitPos + width > d.blockEnd) {
    codeWidth = width;  // GetCode reads it at a block's end
    GiveBits(d);
    const uint16_t c = GetCode();
    TakeBits(d);
    return c;
  }
  const uint32_t value = lzw::Load32(g_blockCopy + (d.bitPos >> 3)) >> (d.bitPos & 7);
  d.bitPos += width;
  return uint16_t(value & mask);
}

// The tight loop (lzw.h): strings of known length, while the table has
// room, in pictures whose rows fit the buffer whole (wider ones take the
// long way, which counts what passes the buffer).
QB_LZW_STEP void GifPicture::TightLoop(Decoding& d, uint16_t& code) {
  // Before the first clear code the limit is not yet the width's.
  if (imageWidth == 0 || imageWidth > kRowBufferSize || codeLimit != 1u << codeWidth) return;
  // The state in locals of the machine's width, as few as will do: a pixel
  // store may be one into any field or table as far as the compiler knows,
  // and what does not fit the registers goes to memory and back.
  unsigned next = nextCode, limit = codeLimit, old = d.oldCode, c = code;
  uint16_t width = codeWidth;
  // The row: pixels go at `at` until its end.
  uint8_t* at = g_row + d.position;
  uint8_t* rowEnd = at + d.UntilRow();
  // The previous string's length, and its last piece for the entry it makes.
  unsigned oldLength = old < next ? g_stringLength[old] : 0;
  uint64_t oldTail = g_pieces.tail[old];
  // The entry the string just written makes, `length` pixels with `last`
  // its last piece: the previous string and the string's first pixel.
  const auto addEntry = [&](uint8_t first, unsigned length, uint64_t last) {
    suffix[next] = first;
    prefix[next] = uint16_t(old);
    // Its pieces (Pieces::Add), the previous string's last at hand.
    if (const unsigned inLast = oldLength & 7) {
      g_pieces.tail[next] = oldTail | uint64_t(first) << (8 * inLast);
      g_pieces.head[next] = g_pieces.head[old];
    } else {
      g_pieces.tail[next] = first;
      g_pieces.head[next] = uint16_t(old);
    }
    // A string is at most one pixel longer than the entries since the
    // clear code: never past the table's size.
    g_stringLength[next] = uint16_t(oldLength != 0 ? oldLength + 1 : 0);
    oldLength = length;
    oldTail = last;
    old = c;
    if (++next >= limit) {
      uint16_t wide = uint16_t(limit);
      if (!lzw::WidenCodes(wide, width)) SetError(kGifTableFull);
      limit = wide;
    }
  };
  // The code's string, when the table knows its length: written at `to`,
  // a whole word at a time (what that writes past the string is later
  // pixels' room, written again when they come, or past the row, never
  // drawn). Returns its length, 0 when it cannot be taken here.
  const auto write = [&](uint8_t* to, uint8_t& first, uint64_t& last) -> unsigned {
    if (c < next) {
      const unsigned length = g_stringLength[c];
      if (length != 0) {
        last = g_pieces.tail[c];
        first = g_pieces.Write(to, c, last, length, true);
      }
      return length;
    }
    if (c != next || oldLength == 0) return 0;
    // The entry this code makes: the previous string and its own first
    // pixel again.
    first = g_pieces.Write(to, old, oldTail, oldLength, true);
    to[oldLength] = first;
    const unsigned inLast = oldLength & 7;
    last = inLast ? oldTail | uint64_t(first) << (8 * inLast) : first;
    return oldLength + 1;
  };
  for (;;) {
    // Strings that end inside the row, codes read from inside the block:
    // nothing here calls a function, so what it keeps stays in registers.
    // The row's end and the block's are dealt with after it.
    enum { kLongWay, kRowEnds, kBlockEnds } stop = kLongWay;
    unsigned length = 0;
    while (next < limit) {
      length = c < next ? g_stringLength[c] : c == next && oldLength != 0 ? oldLength + 1 : 0;
      if (length == 0) break;
      if (length >= unsigned(rowEnd - at)) {
        stop = kRowEnds;
        break;
      }
      uint8_t first = 0;
      uint64_t last = 0;
      write(at, first, last);
      addEntry(first, length, last);
      at += length;
      if (d.bitPos + width > d.blockEnd) {
        stop = kBlockEnds;
        break;
      }
      const uint32_t value = lzw::Load32(g_blockCopy + (d.bitPos >> 3)) >> (d.bitPos & 7);
      d.bitPos += width;
      c = value & (limit - 1);
    }
    if (stop == kLongWay) break;
    if (stop == kRowEnds) {
      // The row ends with this string or inside it: a string that runs past
      // the row's end is written whole aside, then copied into the rows it
      // covers.
      const bool fits = length == unsigned(rowEnd - at);
      uint8_t first = 0;
      uint64_t last = 0;
      write(fits ? at : g_crossing, first, last);
      addEntry(first, length, last);
      for (unsigned done = 0; done < length;) {
        const unsigned run = std::min(length - done, unsigned(rowEnd - at));
        if (!fits) std::memcpy(at, g_crossing + done, run);
        done += run;
        at += run;
        if (at == rowEnd) {
          DrawRow();
          d.pixelsLeft = imageWidth;
          at = g_row;
          rowEnd = g_row + imageWidth;
        }
      }
    }
    c = NextCodeInBlock(d, width, limit - 1);
  }
  code = uint16_t(c);
  d.position = int(at - g_row);
  d.pixelsLeft = uint16_t(rowEnd - at);
  nextCode = uint16_t(next);
  codeLimit = uint16_t(limit);
  codeWidth = width;
  d.oldCode = uint16_t(old);
}

QB_LZW_STEP bool GifPicture::StartTable(Decoding& d, uint16_t& code) {
  codeWidth = uint16_t(minCodeSize + 1);
  nextCode = uint16_t(endCode + 1);
  codeLimit = uint16_t(1 << codeWidth);
  d.lengthsTracked = true;
  do {
    code = GetCode();
  } while (code == clearCode);
  if (code == endCode) {
    SetError(kGifBadCode);
    return false;
  }
  if (code >= nextCode) code = 0;
  d.oldCode = code;
  Push(uint8_t(code));
  return true;
}

QB_LZW_STEP bool GifPicture::DecodeCode(Decoding& d, uint16_t code) {
  if (code < nextCode) {
    uint16_t first = code;
    if (!WriteKnownString(d, code, first)) OutputString(first);
    if (AddEntry(d, uint8_t(first))) d.oldCode = code;
    WidenCodes();
    return true;
  }
  // Not in the table yet: the previous string and its own first pixel.
  if (code != nextCode) SetError(kGifBadCode);
  uint16_t first = d.oldCode;
  for (int steps = 0; first > lastRoot && steps < kTableSize; ++steps) first = prefix[first];
  if (first > lastRoot) {  // a circular table: corrupt data
    SetError(kGifBadCode);
    return false;
  }
  AddEntry(d, uint8_t(first));
  WidenCodes();
  WriteString(d, code);
  d.oldCode = code;
  return true;
}

// The string OutputString left on the stack goes into the row last pixel
// first, a row's worth at a time; what passes the row buffer is counted,
// not kept.
QB_LZW_STEP void GifPicture::StackIntoRow(Decoding& d) {
  for (int top = stackTop_; top > 0;) {
    const int run = std::min(top, d.UntilRow());
    const int kept = std::clamp(kRowBufferSize - d.position, 0, run);
    for (int i = 0; i < kept; ++i) g_row[d.position + i] = stack[top - 1 - i];
    top -= run;
    Advance(d, run);
  }
  stackTop_ = 0;
}

void GifPicture::Draw(bool beep) {
  InitGraphics();
  InitDecoder();
  Decode();
  if (beep) {
    pc::crt::Sound(errorCode == 0 ? 660 : 110);
    pc::crt::NoSound();
  }
}

// Codes are taken in runs by the tight loop; each code it leaves is decoded
// the long way (a clear code restarts the table, any other goes through
// DecodeCode and the stack) before the next run.
void GifPicture::Decode() {
  Decoding d;
  d.pixelsLeft = imageWidth;
  stackTop_ = 0;
  std::fill(std::begin(g_row), std::end(g_row), uint8_t(0));  // as a new object's row
  // The roots are one pixel; the clear and end codes have no length, so
  // the tight loop never takes them.
  if (!dataEnded_) {
    std::fill(g_stringLength, g_stringLength + clearCode, uint16_t(1));
    for (unsigned c = 0; c < clearCode; ++c) g_pieces.SetRoot(c);
    g_stringLength[clearCode] = g_stringLength[endCode] = 0;
  }
  uint16_t code = GetCode();
  TakeBits(d);
  for (;;) {
    TightLoop(d, code);
    if (code == endCode) break;
    GiveBits(d);
    if (code == clearCode) {
      if (!StartTable(d, code)) break;
    } else if (!DecodeCode(d, code)) {
      break;
    }
    StackIntoRow(d);
    code = GetCode();
    TakeBits(d);
  }
}

}  // namespace qb
