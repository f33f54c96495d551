// Pictures stored inside the data files, shown in 320x200x256: GIF
// data at a fixed offset of a music module file, decoded straight into
// mode-13h memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pc::dos {
class File;
}

namespace qb {

// The opening picture and the secret picture: where they lie.
constexpr const char* kOpeningPictureFile = "QB-04.003";
constexpr int32_t kOpeningPictureOffset = 266613;
constexpr const char* kSecretPictureFile = "qb-04.001";
constexpr int32_t kSecretPictureOffset = 133343;

// Sets mode 13h, loads the palette into the DAC and decodes the first image
// into video memory. A file that cannot be opened or positioned: "Open
// error" and the program ends with exit code 0.
void ShowDataFilePicture(const std::string& fileName, int32_t offset);

// Covers the mode-13h screen with colour 1: the even rows top down, then the
// odd rows bottom up, 10 ms a row.
void LineWipe();
// No clipping: offset 320 * y + x in segment A000h, 16-bit arithmetic.
void PlotPixel(uint16_t x, uint16_t y, uint8_t colour);

// The state of one ShowDataFilePicture call: a 32 KB chunk of the file, and
// the sub-block payload of that chunk gathered into one run of bytes so that
// every code is one 32-bit load.
class DataPictureReader {
 public:
  static constexpr size_t kChunkBytes = 32768;
  static constexpr int kTableSize = 4096;
  static constexpr int kStackSize = 1024;
  // Room before the gathered bytes for the ones kept across a refill, and
  // after them for the 4-byte load of the last code.
  static constexpr size_t kGatherHead = 4;
  static constexpr size_t kGatherTail = 4;

  // fileBuffer holds kChunkBytes; the file stands at the picture.
  DataPictureReader(pc::dos::File& file, uint8_t* buffer) : fileBuffer(buffer), file_(file) {}

  void FillChunk();
  // Copies the payload of the sub-blocks from readPos to readEnd into
  // gatherBuffer, length bytes left out; a sub-block the chunk's end cut
  // goes on in the next chunk through carry.
  void GatherSubBlocks();
  // Decodes the image data at readPos into video memory; leaves readPos at
  // readEnd.
  void DecodeImage();
  // The byte at readPos (0 past the buffer); readPos moves on.
  uint8_t TakeByte() { return readPos < kChunkBytes ? fileBuffer[readPos++] : uint8_t(0); }

  uint8_t* fileBuffer;
  size_t readPos = 0, readEnd = 0;
  bool lastChunk = false;
  uint8_t* gatherBuffer = nullptr;  // kGatherHead bytes into its allocation
  size_t gatherEnd = 0;
  uint8_t carry = 0;
  uint16_t codePrefix[kTableSize] = {};
  uint8_t codeSuffix[kTableSize] = {};
  uint16_t codeLength[kTableSize] = {};  // a string's pixels; 0 where not known
  uint8_t pixelStack[kStackSize] = {};
  uint16_t outputOffset = 0;

 private:
  struct Decoding;  // the state of one DecodeImage besides the fields above
  // The steps of DecodeImage (datapicture.cpp).
  void ResetTable(Decoding& d);                    // at a clear code
  bool ReadCode(Decoding& d, unsigned& code);      // false: the data ran out
  bool TightLoop(Decoding& d, unsigned& code);     // false: the data ran out
  bool WriteString(Decoding& d, unsigned code);    // false: corrupt data
  void AddEntry(Decoding& d);

  pc::dos::File& file_;
};

}  // namespace qb
