#include "pictures/gifpicture.h"

#include <algorithm>

#include "pc/crt.h"
#include "pc/dos.h"
#include "pc/dosfile.h"
#include "pc/graph.h"
#include "pc/program.h"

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

uint32_t Load32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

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
  streamBlock_ = pc::dos::GetMem(sizeof(pc::dos::Stream) + kStreamBufferSize);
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
  if (blockLength == 0) SetError(kGifEmptySubBlock);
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
  // Locals: the byte stores would otherwise make every field be read again.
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
  const int y = row;  // a local: each pixel's store would make the field be read again
  for (int x = 0; x < width; ++x) pc::graph::PutPixel(x, y, rowBuffer[x]);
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

void GifPicture::Draw(bool beep) {
  InitGraphics();
  InitDecoder();

  uint16_t oldCode = 0;
  stackTop_ = 0;
  uint16_t pixelsLeft = imageWidth;
  int position = 0;

  // Lengths are tracked from the first clear code on: every entry since
  // then was added in order, so one below nextCode is current.
  bool lengthsTracked = false;
  auto lengthOf = [&](uint16_t c) -> unsigned {
    if (c <= lastRoot) return 1;
    return lengthsTracked && c > endCode && c < nextCode ? g_stringLength[c] : 0;
  };
  auto noteLength = [&](uint16_t entry, uint16_t prefixCode) {
    const unsigned length = lengthOf(prefixCode);
    g_stringLength[entry] = uint16_t(length != 0 && length < kTableSize ? length + 1 : 0);
  };
  // A string of known length that ends inside the row goes straight into the
  // row buffer, last pixel first, where the stack would have put it; false
  // leaves it to OutputString and the stack.
  // Pixels still to come in the row: a count of 0 wraps, as the 16-bit
  // counter does (65536 pixels to the row).
  auto untilRow = [&] { return pixelsLeft == 0 ? 0x10000 : int(pixelsLeft); };
  // `count` pixels were laid into the row; a full row is drawn.
  auto advance = [&](int count) {
    position += count;
    if (count == untilRow()) {
      DrawRow();
      position = 0;
      pixelsLeft = imageWidth;
    } else {
      pixelsLeft = uint16_t(pixelsLeft - count);
    }
  };
  auto direct = [&](uint16_t c, uint16_t& first) {
    const int length = int(lengthOf(c));
    if (length == 0 || length > untilRow() || position + length > kRowBufferSize) return false;
    uint8_t* to = rowBuffer + position + length - 1;
    const uint16_t root = lastRoot;
    while (c > root) {
      *to-- = suffix[c];
      c = prefix[c];
    }
    *to = uint8_t(c);
    first = c;
    advance(length);
    return true;
  };

  // Pixel strings of known length that fit the row, with room left in the
  // table, are decoded here with the state in locals (the byte stores would
  // otherwise make every field be read again); anything else goes the long
  // way below. The roots are one pixel; the clear and end codes never fit.
  if (!dataEnded_) {
    std::fill(g_stringLength, g_stringLength + clearCode, uint16_t(1));
    g_stringLength[clearCode] = g_stringLength[endCode] = 0;
  }
  // The bit position in the current sub-block (blockIndex * 8 - bitsLeft)
  // and where the block ends; a code that does not end inside it is read by
  // GetCode from the fields.
  uint32_t bitPos = 0, blockEnd = 0;
  auto takeBits = [&] {
    bitPos = uint32_t(blockIndex * 8 - bitsLeft);
    blockEnd = dataEnded_ ? 0 : uint32_t(blockIndex + std::max<int>(bytesLeft, 0)) * 8;
  };
  auto giveBits = [&] {
    const uint16_t index = uint16_t((bitPos + 7) >> 3);
    if (index == blockIndex && bitPos == uint32_t(blockIndex * 8 - bitsLeft)) return;
    bytesLeft = int16_t(bytesLeft - (index - blockIndex));
    blockIndex = index;
    bitsLeft = int16_t(index * 8 - bitPos);
    currentByte = blockData[index - 1];
  };
  auto nextCodeFast = [&](uint16_t width) -> uint16_t {
    if (bitPos + width > blockEnd) {
      giveBits();
      const uint16_t c = GetCode();
      takeBits();
      return c;
    }
    const uint32_t value = Load32(g_blockCopy + (bitPos >> 3)) >> (bitPos & 7);
    bitPos += width;
    return uint16_t(value & kCodeMask[width]);
  };
  auto fastRun = [&](uint16_t& code) {
    // Past the buffer's end (a row wider than it) pixels are only counted:
    // that is the long way's work.
    if (position >= kRowBufferSize) return;
    uint16_t next = nextCode, limit = codeLimit, width = codeWidth, old = oldCode;
    const uint16_t root = lastRoot;
    // The row as pixels still to come and room for them in the buffer.
    int rowLeft = untilRow();
    int room = std::min(rowLeft, kRowBufferSize - position);
    uint8_t* at = rowBuffer + position;
    unsigned oldLength = old < next ? g_stringLength[old] : 0;
    while (code < next && next < limit) {
      const int length = g_stringLength[code];
      if (length == 0 || length > room) break;
      uint8_t* to = at + length - 1;
      uint16_t c = code;
      while (c > root) {
        *to-- = suffix[c];
        c = prefix[c];
      }
      *to = uint8_t(c);
      suffix[next] = uint8_t(c);
      prefix[next] = old;
      // A string is at most one pixel longer than the entries since the
      // clear code: never past the table's size.
      g_stringLength[next] = uint16_t(oldLength != 0 ? oldLength + 1 : 0);
      oldLength = unsigned(length);
      ++next;
      old = code;
      if (next >= limit) {
        if (width < 12) {
          limit = uint16_t(limit * 2);
          ++width;
        } else {
          SetError(kGifTableFull);
        }
      }
      rowLeft -= length;
      room -= length;
      at += length;
      if (rowLeft == 0) {
        DrawRow();
        pixelsLeft = imageWidth;
        rowLeft = untilRow();
        room = std::min(rowLeft, kRowBufferSize);
        at = rowBuffer;
      }
      codeWidth = width;  // GetCode reads it at a block's end
      code = nextCodeFast(width);
    }
    position = int(at - rowBuffer);
    pixelsLeft = uint16_t(rowLeft);
    nextCode = next;
    codeLimit = limit;
    codeWidth = width;
    oldCode = old;
  };

  uint16_t code = GetCode();
  takeBits();
  for (;;) {
    fastRun(code);
    if (code == endCode) break;
    giveBits();
    if (code == clearCode) {
      codeWidth = uint16_t(minCodeSize + 1);
      nextCode = uint16_t(endCode + 1);
      codeLimit = uint16_t(1 << codeWidth);
      lengthsTracked = true;
      do {
        code = GetCode();
      } while (code == clearCode);
      if (code == endCode) {
        SetError(kGifBadCode);
        break;
      }
      if (code >= nextCode) code = 0;
      oldCode = code;
      Push(uint8_t(code));
    } else {
      const bool inTable = code < nextCode;
      if (inTable) {
        uint16_t first = code;
        if (!direct(code, first)) OutputString(first);
        if (nextCode < codeLimit) {
          suffix[nextCode] = uint8_t(first);
          prefix[nextCode] = oldCode;
          noteLength(nextCode, oldCode);
          ++nextCode;
          oldCode = code;
        }
      } else {
        if (code != nextCode) SetError(kGifBadCode);
        uint16_t first = oldCode;
        for (int steps = 0; first > lastRoot && steps < kTableSize; ++steps) first = prefix[first];
        if (first > lastRoot) {  // a circular table: corrupt data
          SetError(kGifBadCode);
          break;
        }
        if (nextCode < codeLimit) {
          suffix[nextCode] = uint8_t(first);
          prefix[nextCode] = oldCode;
          noteLength(nextCode, oldCode);
          ++nextCode;
        }
      }
      if (nextCode >= codeLimit) {
        if (codeWidth < 12) {
          codeLimit = uint16_t(codeLimit * 2);
          ++codeWidth;
        } else {
          SetError(kGifTableFull);  // full until the next clear code
        }
      }
      if (!inTable) {
        uint16_t first = code;
        if (!direct(code, first)) OutputString(first);
        oldCode = code;
      }
    }
    // The string goes into the row last pixel first, a row's worth at a
    // time; what passes the row buffer is counted, not kept.
    for (int top = stackTop_; top > 0;) {
      const int run = std::min(top, untilRow());
      const int kept = std::clamp(kRowBufferSize - position, 0, run);
      for (int i = 0; i < kept; ++i) rowBuffer[position + i] = stack[top - 1 - i];
      top -= run;
      advance(run);
    }
    stackTop_ = 0;
    code = GetCode();
    takeBits();
  }

  if (beep) {
    pc::crt::Sound(errorCode == 0 ? 660 : 110);
    pc::crt::NoSound();
  }
}

}  // namespace qb
