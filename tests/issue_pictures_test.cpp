// The issue's three pictures as the build ships them: the form their
// decoders rely on (global table only, the image right after it, position 0,
// interlaced only for the title), the module form and the zeros before the
// two embedded ones, and the pixels both decoders draw against giflib's.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "pc/hostlink/display.h"
#include "pc/services/dosfile.h"
#include "pc/machine/machine.h"
#include "pc/services/program.h"
#include "pictures/datapicture.h"
#include "pictures/gifpicture.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint8_t At(const std::string& s, size_t i) { return i < s.size() ? uint8_t(s[i]) : 0; }

// giflib's reading of a GIF that starts at `offset` of a file's bytes.
struct Giflib {
  int screenWidth = 0, screenHeight = 0, globalColours = 0, images = 0, extensions = 0;
  GifImageDesc desc{};  // without its colour map
  bool localColours = false;
  Bytes pixels;   // display order
  Bytes palette;  // global table, 8 bits a component
};

bool ReadWithGiflib(const std::string& file, size_t offset, Giflib& out) {
  struct Source {
    const std::string* bytes;
    size_t at;
  } source{&file, offset};
  int error = 0;
  GifFileType* gif = DGifOpen(
      &source,
      [](GifFileType* g, GifByteType* data, int n) {
        auto* s = static_cast<Source*>(g->UserData);
        const size_t take = std::min(size_t(n), s->bytes->size() - std::min(s->at, s->bytes->size()));
        std::memcpy(data, s->bytes->data() + s->at, take);
        s->at += take;
        return int(take);
      },
      &error);
  if (!gif) return false;
  const bool ok = DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0;
  if (ok) {
    out.screenWidth = gif->SWidth;
    out.screenHeight = gif->SHeight;
    out.globalColours = gif->SColorMap ? gif->SColorMap->ColorCount : 0;
    for (int i = 0; i < out.globalColours; ++i)
      out.palette.insert(out.palette.end(), {gif->SColorMap->Colors[i].Red, gif->SColorMap->Colors[i].Green,
                                             gif->SColorMap->Colors[i].Blue});
    out.images = gif->ImageCount;
    out.extensions = gif->ExtensionBlockCount;
    for (int i = 0; i < gif->ImageCount; ++i) out.extensions += gif->SavedImages[i].ExtensionBlockCount;
    const SavedImage& image = gif->SavedImages[0];
    out.desc = image.ImageDesc;
    out.localColours = image.ImageDesc.ColorMap != nullptr;
    out.desc.ColorMap = nullptr;
    out.pixels.assign(image.RasterBits, image.RasterBits + size_t(image.ImageDesc.Width) * image.ImageDesc.Height);
  }
  DGifCloseFile(gif, &error);
  return ok;
}

// The bytes the decoders test themselves: the table follows the screen
// descriptor and the image separator follows the table.
void ExpectLayout(const std::string& file, size_t at, bool interlaced) {
  ASSERT_GT(file.size(), at + 13 + 768 + 10);
  EXPECT_EQ(file.substr(at, 3), "GIF");
  EXPECT_EQ(At(file, at + 10) & 0x87, 0x87) << "a global table of 256 entries";
  const size_t image = at + 13 + 768;
  EXPECT_EQ(At(file, image), 0x2C) << "the image descriptor right after the table";
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(At(file, image + size_t(i)), 0) << "position byte " << i;
  EXPECT_EQ(At(file, image + 9) & 0x80, 0) << "no local table";
  EXPECT_EQ((At(file, image + 9) & 0x40) != 0, interlaced);
}

void ExpectGiflibReading(const Giflib& g, int w, int h, bool interlaced) {
  EXPECT_EQ(g.screenWidth, w);
  EXPECT_EQ(g.screenHeight, h);
  EXPECT_EQ(g.globalColours, 256);
  EXPECT_FALSE(g.localColours);
  EXPECT_EQ(g.images, 1);
  EXPECT_EQ(g.extensions, 0);
  EXPECT_EQ(g.desc.Left, 0);
  EXPECT_EQ(g.desc.Top, 0);
  EXPECT_EQ(g.desc.Width, w);
  EXPECT_EQ(g.desc.Height, h);
  EXPECT_EQ(bool(g.desc.Interlace), interlaced);
}

// The DAC holds what the palette gives, in six bits.
void ExpectPalette(const pc::Dac& dac, const Bytes& palette) {
  ASSERT_EQ(palette.size(), dac.size());
  for (size_t i = 0; i < dac.size(); ++i) ASSERT_EQ(dac[i], palette[i] >> 2) << "DAC byte " << i;
}

std::string FirstDifference(const uint8_t* got, const Bytes& want, int width) {
  for (size_t i = 0; i < want.size(); ++i)
    if (got[i] != want[i])
      return "first difference at (" + std::to_string(i % size_t(width)) + ", " + std::to_string(i / size_t(width)) +
             ")";
  return "";
}

class IssuePicturesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(shipped_ / qb::kTitlePictureFile)) << "the issue's pictures are not built";
    // The decoders run on a copy: the title is opened for reading and writing.
    dir_ = fs::temp_directory_path() / ("qb-issue-pictures-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    for (const char* name : {"qb-04.001", "qb-04.003", "qb-04.007"}) fs::copy_file(shipped_ / name, dir_ / name);
    pc::Boot();
    pc::dos::SetIssueDirectory(dir_);
  }
  void TearDown() override {
    pc::dos::SetIssueDirectory(".");
    pc::PowerOff();
    fs::remove_all(dir_);
  }

  const fs::path shipped_ = QB_ISSUE_DIR;
  fs::path dir_;
};

TEST_F(IssuePicturesTest, EmbeddedPicturesFollowTheFormAndDecodeAsGiflibReadsThem) {
  struct Case {
    const char* file;     // as built
    const char* dosName;  // as the program asks for it
    int32_t offset;
  };
  const Case cases[] = {
      {"qb-04.003", qb::kOpeningPictureFile, qb::kOpeningPictureOffset},
      {"qb-04.001", qb::kSecretPictureFile, qb::kSecretPictureOffset},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string file = ReadAll(shipped_ / c.file);
    const size_t at = size_t(c.offset);
    ASSERT_GT(file.size(), at);

    // One RIFF DSMF form, ending before the picture; zeros up to it.
    ASSERT_EQ(file.substr(0, 4), "RIFF");
    EXPECT_EQ(file.substr(8, 4), "DSMF");
    const uint64_t size = uint64_t(At(file, 4)) | uint64_t(At(file, 5)) << 8 | uint64_t(At(file, 6)) << 16 |
                          uint64_t(At(file, 7)) << 24;
    const uint64_t formEnd = 8 + size + (size & 1);
    ASSERT_LE(formEnd, at);
    const size_t nonZero = file.find_first_not_of('\0', formEnd);
    EXPECT_EQ(nonZero, at) << "the gap after the form is not all zeros";

    ExpectLayout(file, at, false);
    Giflib g;
    ASSERT_TRUE(ReadWithGiflib(file, at, g));
    ExpectGiflibReading(g, 320, 200, false);

    try {
      qb::ShowDataFilePicture(c.dosName, c.offset);
    } catch (const pc::ProgramExit& e) {
      FAIL() << "the program ended with " << e.code;
    }
    const pc::Machine& m = pc::PC();
    EXPECT_EQ(m.vga.mode, pc::VideoMode::Vga320x200);
    EXPECT_EQ(FirstDifference(m.vga.vgaMemory.data(), g.pixels, 320), "");
    ExpectPalette(m.vga.dac, g.palette);
  }
}

TEST_F(IssuePicturesTest, TitlePictureIsInterlacedAndDrawsAsGiflibReadsIt) {
  const std::string path = (shipped_ / qb::kTitlePictureFile).string();
  const std::string file = ReadAll(path);
  ExpectLayout(file, 0, true);

  // giflib on the file itself, as a reader's viewer would open it.
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  ASSERT_NE(gif, nullptr) << GifErrorString(error);
  EXPECT_EQ(DGifSlurp(gif), GIF_OK);
  EXPECT_EQ(gif->ImageCount, 1);
  DGifCloseFile(gif, &error);

  Giflib g;
  ASSERT_TRUE(ReadWithGiflib(file, 0, g));
  ExpectGiflibReading(g, 640, 480, true);

  auto picture = std::make_unique<qb::GifPicture>();
  picture->Init(qb::kTitlePictureFile);
  EXPECT_EQ(picture->errorCode, 0);
  picture->Draw(false);
  EXPECT_EQ(picture->errorCode, 0);
  const pc::Machine& m = pc::PC();
  ASSERT_EQ(m.vga.surface.size(), g.pixels.size());
  EXPECT_EQ(FirstDifference(m.vga.surface.data(), g.pixels, 640), "");
  ExpectPalette(m.vga.dac, g.palette);
  picture->Done();
}

}  // namespace
