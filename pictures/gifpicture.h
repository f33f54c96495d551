// A GIF picture on the 640x480 256-colour surface of the graphics interface.
// The object reads the header itself and decodes the LZW data itself, one
// sub-block at a time through a 2048-byte stream buffer, and sets every
// pixel through the graphics interface as each row completes.
#pragma once

#include <cstdint>
#include <string>

namespace pc::dos {
class Stream;
}

namespace qb {

constexpr const char* kTitlePictureFile = "qb-04.007";
// Where the SVGA driver lay on the magazine's disk; the virtual PC carries
// the driver itself, so nothing is loaded from here.
constexpr const char* kGraphicsDriverDirectory = "C:\\DRIVERS";

// Error numbers of errorCode (6 is not used). A later error overwrites an
// earlier one.
enum GifError : int16_t {
  kGifNoStream = 1,        // no stream, or its status is not OK after the header
  kGifNotGif = 2,          // the signature does not start with "GIF"
  kGifNoGlobalColours = 3,
  kGifNoImageFirst = 4,    // the byte after the global colour table is not ','
  kGifEmptySubBlock = 5,   // the data ended (a sub-block of length 0, or none) while codes were read
  kGifBadCodeSize = 7,
  kGifBadCode = 8,
  kGifTableFull = 9,
};

// Created on the heap by the caller (about 20 KB, all decoder state inside).
class GifPicture {
 public:
  GifPicture() = default;
  GifPicture(const GifPicture&) = delete;
  GifPicture& operator=(const GifPicture&) = delete;
  // Releases the stream if Done has not; the graphics stay as they are. The
  // object belongs to the PC it was made on.
  virtual ~GifPicture();

  // The constructor: opens the file (".gif" is appended to a name without a
  // dot) and reads the header up to the image data. Always yields an
  // object; errorCode tells what went wrong.
  void Init(const std::string& fileName);
  // Brings the surface up, sets the palette, decodes and draws; with beep, a
  // click at the end (660 Hz clean, 110 Hz after any error).
  void Draw(bool beep);
  // Closes the graphics (back to the text mode before them) and releases the
  // stream; the caller releases the object's memory.
  void Done();

  int16_t errorCode = 0;

  static constexpr int kRowBufferSize = 801;
  static constexpr int kTableSize = 4096;
  // In DOS memory: the fields below as the 16-bit program lays them out,
  // packed - the link to the method table, the stream's far pointer, the
  // header and colour tables, the sub-block (1..255), ten words, the
  // decoder's tables and the row - whatever this build makes of them.
  static constexpr size_t kDosBytes = 2 + 4 + 6 + 2 * 2 + 3 + 2 * 768 + 1 + 4 * 2 + 5 + 255 + 10 * 2 + 1 +
                                      kTableSize + 2 * kTableSize + kTableSize + kRowBufferSize + 2 * 2 + 1;
  static_assert(kDosBytes == 19035);

 private:
  struct Decoding;  // the state of one Draw besides the fields below

  void InitGraphics();
  void InitDecoder();
  void ReadSubBlock();
  uint16_t GetCode();
  uint16_t GetCodeAcrossBlocks();
  // Pushes code's string, last pixel first; code is left holding the first
  // pixel.
  void OutputString(uint16_t& code);
  void DrawRow();
  void SetError(int16_t number) { errorCode = number; }

  // The steps of Draw's decoding loop (gifpicture.cpp).
  void Decode();
  void TightLoop(Decoding& d, uint16_t& code);
  bool StartTable(Decoding& d, uint16_t& code);  // after a clear code
  bool DecodeCode(Decoding& d, uint16_t code);    // any other code
  void StackIntoRow(Decoding& d);
  unsigned LengthOf(const Decoding& d, uint16_t code) const;  // 0: not known
  bool AddEntry(Decoding& d, uint8_t first);
  void WidenCodes();
  void WriteString(Decoding& d, uint16_t code);
  bool WriteKnownString(Decoding& d, uint16_t code, uint16_t& first);
  void Advance(Decoding& d, int count);
  void TakeBits(Decoding& d);
  void GiveBits(const Decoding& d);
  uint16_t NextCodeInBlock(Decoding& d, uint16_t width, uint32_t mask);

  bool Push(uint8_t pixel);
  bool ReadStream(void* buffer, size_t count);
  void ReleaseStream();

  pc::dos::Stream* stream = nullptr;
  char signature[6] = {};
  uint16_t screenWidth = 0;
  uint16_t screenHeight = 0;
  uint8_t screenFlags = 0;
  uint8_t backgroundIndex = 0;
  uint8_t aspectRatio = 0;
  uint8_t globalColours[256 * 3] = {};
  uint8_t localColours[256 * 3] = {};
  uint8_t separator = 0;
  uint16_t imageLeft = 0;
  uint16_t imageTop = 0;
  uint16_t imageWidth = 0;
  uint16_t imageHeight = 0;
  uint8_t imageFlags = 0;
  bool hasLocalColours = false;
  bool interlaced = false;
  uint8_t minCodeSize = 0;
  uint8_t blockLength = 0;
  uint8_t blockData[256] = {};  // indexed 1..255
  uint16_t colourCount = 0;
  int16_t bitsLeft = 0;
  int16_t bytesLeft = 0;
  uint16_t codeWidth = 0;
  uint16_t clearCode = 0;
  uint16_t endCode = 0;
  uint16_t nextCode = 0;
  uint16_t codeLimit = 0;
  uint16_t lastRoot = 0;
  uint16_t blockIndex = 0;
  uint8_t currentByte = 0;
  uint8_t stack[kTableSize] = {};
  uint16_t prefix[kTableSize] = {};
  uint8_t suffix[kTableSize] = {};
  int16_t row = 0;
  uint8_t pass = 0;

  void* streamBlock_ = nullptr;  // the heap room the stream takes
  uint16_t stackTop_ = 0;
  // The data has run out (no stream, the file's end) or cannot be decoded:
  // every further code reads as the end code.
  bool dataEnded_ = false;
};

}  // namespace qb
