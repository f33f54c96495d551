// The GIF picture on the 640x480 surface: pixels against giflib's reading of
// files made by giflib's encoder and by our own, the header's error numbers,
// the end click, and data that is cut or corrupt.
#include "pictures/gifpicture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <new>

#include "pc/hostlink/display.h"
#include "pc/services/dos.h"
#include "pc/services/dosfile.h"
#include "pc/machine/machine.h"
#include "pc/services/program.h"
#include "support/gif_samples.h"

namespace {

namespace fs = std::filesystem;
using gifsamples::Bytes;

// Every surface here is one byte per pixel, row after row, so pixel (x, y) sits at y * kW + x.
constexpr int kW = pc::kSurfaceWidth, kH = pc::kSurfaceHeight;

// Where giflib's image lands on the surface: at (0, 0), cut at the edges.
Bytes OnSurface(const gifsamples::Decoded& d) {
  // Pixels the image does not cover stay 0, so a comparison with this also shows anything drawn
  // outside the image.
  Bytes s(size_t(kW) * kH, 0);
  // The source index steps by the image's own width even where the copy stops at kW: for a
  // 641-wide image column 640 is dropped, and row 1 still starts at pixel 641.
  for (int y = 0; y < std::min(d.height, kH); ++y)
    for (int x = 0; x < std::min(d.width, kW); ++x)
      s[size_t(y) * kW + size_t(x)] = d.pixels[size_t(y) * size_t(d.width) + size_t(x)];
  return s;
}

// Gives "" for equal surfaces, so a failing EXPECT_EQ prints one place instead of 307,200 bytes.
// Index 1283, for example, is reported as (3, 2), as 1283 = 2 * 640 + 3.
std::string FirstDifference(const Bytes& got, const Bytes& want) {
  if (got.size() != want.size()) return "surface of " + std::to_string(got.size()) + " pixels";
  for (size_t i = 0; i < got.size(); ++i)
    if (got[i] != want[i])
      return "first difference at (" + std::to_string(i % kW) + ", " + std::to_string(i / kW) +
             "): " + std::to_string(got[i]) + " instead of " + std::to_string(want[i]);
  return "";
}

// Each test gets a freshly booted machine and an empty issue directory. The process id in the
// directory's name keeps test programs that run at the same time apart.
class GifPictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qb-gif-" + std::to_string(::getpid()));
    // A run that was stopped early may have left files under the same process id.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    pc::Machine& m = pc::Boot();
    // The tap belongs to this machine, so a test that boots another one has to set it again.
    m.consoleTap = [this](uint8_t c) { printed_ += char(c); };
    pc::dos::SetIssueDirectory(dir_);
  }
  void TearDown() override {
    // The setting goes back first, so it does not name a directory that is about to be deleted.
    pc::dos::SetIssueDirectory(".");
    fs::remove_all(dir_);
    pc::PowerOff();
  }

  void Put(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }

  // The state after one picture, held as copies, because Done closes the graphics and later
  // pictures run on the same machine.
  struct Shown {
    int16_t initError = -1, drawError = -1;
    Bytes surface;
    pc::Dac dac{};
  };
  // Draw runs whatever Init reported, since several tests expect pixels after a header error. The
  // error is read after each step because Draw works on the same errorCode.
  Shown ShowFile(const std::string& name, bool beep = false) {
    Shown s;
    auto picture = std::make_unique<qb::GifPicture>();
    picture->Init(name);
    s.initError = picture->errorCode;
    picture->Draw(beep);
    s.drawError = picture->errorCode;
    // Surface and palette have to be taken before Done, which puts the machine back into text
    // mode.
    s.surface = pc::PC().vga.surface;
    s.dac = pc::PC().vga.dac;
    picture->Done();
    EXPECT_EQ(pc::PC().vga.mode, pc::VideoMode::Text80x25) << "Done closes the graphics";
    return s;
  }
  // Opening the stream for writing truncates the file, so nothing of a longer earlier pic.gif is
  // left behind the new bytes.
  Shown Show(const std::string& bytes, bool beep = false) {
    Put("pic.gif", bytes);
    return ShowFile("pic.gif", beep);
  }

  fs::path dir_;
  std::string printed_;
};

// Position and local colours keep their defaults; tests that need them set them on the returned
// frame.
gifsamples::Frame Whole(int w, int h, Bytes pixels, bool interlaced = false) {
  gifsamples::Frame f;
  f.width = w;
  f.height = h;
  f.interlaced = interlaced;
  f.pixels = std::move(pixels);
  return f;
}

// The number of colours sets the global table and with it the code size. Two and four colours both
// come out as code size 2, the smallest GIF has for images.
std::string ByGiflib(int w, int h, int colours, Bytes pixels, bool interlaced = false) {
  return gifsamples::EncodeWithGiflib(w, h, gifsamples::Palette(colours, 7),
                                      Whole(w, h, std::move(pixels), interlaced));
}

// The table gets 1 << bits colours, so pixels must be below that: bits 4 allows 0 to 15. The code
// size in the options is separate, and callers pass the same number for both.
std::string ByHand(int w, int h, int bits, Bytes pixels, const gifsamples::LzwOptions& o) {
  return gifsamples::HandMade(w, h, bits, pixels, o, gifsamples::Palette(1 << bits, 9));
}

// With clearEvery 1 a clear code follows every code; 777 with clearRepeat 2 puts pairs of them
// inside the image. The default block length of 255 is the most a sub-block's single length byte
// can state.
gifsamples::LzwOptions Lzw(int minCodeSize, bool clearWhenFull, int clearEvery = 0, int clearRepeat = 1,
                           std::vector<int> blocks = {255}) {
  gifsamples::LzwOptions o;
  o.minCodeSize = minCodeSize;
  o.clearWhenFull = clearWhenFull;
  o.clearEvery = clearEvery;
  o.clearRepeat = clearRepeat;
  o.blockLengths = std::move(blocks);
  return o;
}

// Starts at 1 because a sub-block of length 0 ends the image data. One round of these lengths
// holds 32,640 bytes.
std::vector<int> EveryLength() {
  std::vector<int> v;
  for (int n = 1; n <= 255; ++n) v.push_back(n);
  return v;
}

// The file is made only when its case runs, inside that case's trace. The error is the one
// expected after Draw; giflib's reading supplies the expected pixels.
struct OracleCase {
  const char* name;
  std::function<std::string()> make;
  int16_t error;
};

TEST_F(GifPictureTest, DrawsWhatGiflibReads) {
  using gifsamples::Noise;
  using gifsamples::Photo;
  // Noise keeps LZW strings short, so the tables fill fast. The two table-full cases expect an
  // error and still the whole picture: the decoder has to go on with the table as it stands, as
  // giflib does.
  const OracleCase cases[] = {
      {"code size 2 (two colours)", [] { return ByGiflib(97, 61, 2, Noise(97, 61, 2, 1)); }, 0},
      {"code size 2 (four colours)", [] { return ByGiflib(97, 61, 4, Noise(97, 61, 4, 2)); }, 0},
      {"code size 3", [] { return ByGiflib(97, 61, 8, Noise(97, 61, 8, 3)); }, 0},
      {"code size 4", [] { return ByGiflib(131, 77, 16, Noise(131, 77, 16, 4)); }, 0},
      {"code size 5", [] { return ByGiflib(131, 77, 32, Noise(131, 77, 32, 5)); }, 0},
      {"code size 6", [] { return ByGiflib(201, 99, 64, Noise(201, 99, 64, 6)); }, 0},
      {"code size 7", [] { return ByGiflib(201, 99, 128, Noise(201, 99, 128, 7)); }, 0},
      {"code size 8, clear codes where the table fills",
       [] { return ByGiflib(320, 200, 256, Noise(320, 200, 256, 8)); }, 0},
      {"640x480 sequential", [] { return ByGiflib(640, 480, 256, Photo(640, 480, 256, 10)); }, 0},
      {"640x480 interlaced", [] { return ByGiflib(640, 480, 256, Photo(640, 480, 256, 11), true); }, 0},
      {"interlaced, 9 rows", [] { return ByGiflib(5, 9, 16, Noise(5, 9, 16, 12), true); }, 0},
      {"1x1", [] { return ByGiflib(1, 1, 2, Bytes{1}); }, 0},
      {"639 wide", [] { return ByGiflib(639, 7, 16, Noise(639, 7, 16, 13)); }, 0},
      {"641 wide, cut at the surface's edge", [] { return ByGiflib(641, 5, 16, Noise(641, 5, 16, 14)); }, 0},
      {"801 wide, the whole row buffer", [] { return ByGiflib(801, 5, 256, Noise(801, 5, 256, 15)); }, 0},
      {"1000 wide, wider than the row buffer", [] { return ByGiflib(1000, 4, 256, Noise(1000, 4, 256, 16)); }, 0},
      {"3x480", [] { return ByGiflib(3, 480, 4, Noise(3, 480, 4, 17)); }, 0},
      {"local table over the global one",
       [] {
         // The global table has just 16 colours while the pixels go beyond that, so the DAC check
         // fails if the local table is not the one loaded.
         gifsamples::Frame f = Whole(320, 200, Noise(320, 200, 256, 18));
         f.localColours = gifsamples::Palette(256, 19);
         return gifsamples::EncodeWithGiflib(320, 200, gifsamples::Palette(16, 20), f);
       },
       0},
      {"table full, 12-bit codes without a clear code",
       [] { return ByHand(640, 480, 8, Noise(640, 480, 256, 21), Lzw(8, false)); }, qb::kGifTableFull},
      {"table full at code size 2", [] { return ByHand(320, 200, 2, Noise(320, 200, 4, 22), Lzw(2, false)); },
       qb::kGifTableFull},
      {"a clear code after every code", [] { return ByHand(200, 50, 4, Noise(200, 50, 16, 23), Lzw(4, true, 1)); }, 0},
      {"clear codes mid-image, two in a row",
       [] { return ByHand(320, 200, 8, Photo(320, 200, 256, 24), Lzw(8, true, 777, 2)); }, 0},
      {"sub-blocks of every length",
       [] { return ByHand(320, 200, 8, Noise(320, 200, 256, 25), Lzw(8, true, 0, 1, EveryLength())); }, 0},
  };
  for (const OracleCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = c.make();
    ASSERT_FALSE(file.empty());
    gifsamples::Decoded want;
    ASSERT_TRUE(gifsamples::DecodeWithGiflib(file, want));
    const Shown got = Show(file);
    EXPECT_EQ(got.initError, 0);
    EXPECT_EQ(got.drawError, c.error);
    EXPECT_EQ(FirstDifference(got.surface, OnSurface(want)), "");
    // The DAC holds 6 bits per component, so 255 in the file becomes 63. Entries beyond the file's
    // table are not compared.
    for (size_t i = 0; i < want.colours.size(); ++i) ASSERT_EQ(got.dac[i], want.colours[i] >> 2) << "DAC byte " << i;
  }
}

// Runs of one colour: most codes name the entry they make themselves, and
// their strings grow past a word and across rows of every width.
TEST_F(GifPictureTest, RunsOfOneColourAsGiflibReadsThem) {
  // In a single-colour image each string is one pixel longer than the last. The 3,900 pixels of
  // the 13-wide case take strings of 1, 2, 3 and so on up to 87 pixels, the longest spanning more
  // than six rows.
  const OracleCase cases[] = {
      {"one colour, 13 wide", [] { return ByGiflib(13, 300, 2, Bytes(13 * 300, 1)); }, 0},
      {"one colour, 801 wide", [] { return ByGiflib(801, 40, 4, Bytes(801 * 40, 3)); }, 0},
      {"flat art, 37 wide", [] { return ByGiflib(37, 200, 16, gifsamples::FlatArt(37, 200, 16)); }, 0},
      {"flat art, 320x200", [] { return ByGiflib(320, 200, 16, gifsamples::FlatArt(320, 200, 16)); }, 0},
      {"flat art, 1000 wide", [] { return ByGiflib(1000, 30, 16, gifsamples::FlatArt(1000, 30, 16)); }, 0},
  };
  for (const OracleCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = c.make();
    gifsamples::Decoded want;
    ASSERT_TRUE(gifsamples::DecodeWithGiflib(file, want));
    const Shown got = Show(file);
    EXPECT_EQ(got.drawError, c.error);
    EXPECT_EQ(FirstDifference(got.surface, OnSurface(want)), "");
  }
}

TEST_F(GifPictureTest, StartUpsPictureStaysUpUnreleased) {
  // As start-up does it: on the DOS heap, Done never called. Under the
  // sanitizers this also shows nothing of it outlives the PC.
  Put(qb::kTitlePictureFile, ByGiflib(640, 480, 256, gifsamples::Photo(640, 480, 256, 30)));
  // The listing's own handle is counted too, but it is there each time, so it drops out when two
  // counts are compared.
  auto openFiles = [] { return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()); };
  const auto filesBefore = openFiles();
  const size_t before = pc::dos::MemAvail();
  // The object is built in place on the machine's heap, so it must not be deleted, and the pointer
  // is dead once the machine is powered off.
  void* block = pc::dos::GetRecord<qb::GifPicture>();
  ASSERT_NE(block, nullptr);
  auto* picture = new (block) qb::GifPicture;
  picture->Init(qb::kTitlePictureFile);
  picture->Draw(true);
  EXPECT_EQ(picture->errorCode, 0);
  EXPECT_EQ(pc::PC().vga.mode, pc::VideoMode::Svga640x480);
  // The object as the DOS program's record (19,035 bytes), the stream's
  // record (18) with its 2,048-byte buffer, each in whole 8-byte units: the
  // same in every build.
  EXPECT_EQ(before - pc::dos::MemAvail(), 19040u + 2072u) << "object, stream and its buffer";
  EXPECT_EQ(openFiles(), filesBefore + 1) << "the file stays open";
  // TearDown powers off once more, so PowerOff has to accept that the machine is already gone.
  pc::PowerOff();
  EXPECT_EQ(openFiles(), filesBefore) << "until the program's machine goes, as DOS closes it at the program's end";
}

TEST_F(GifPictureTest, AppendsGifToANameWithoutADot) {
  const std::string file = ByGiflib(8, 8, 4, gifsamples::Noise(8, 8, 4, 1));
  // The second case finds a lower-case file by an upper-case name. The third has a dot and is
  // therefore looked up unchanged.
  struct Case {
    const char* onDisk;
    const char* asked;
    int16_t error;
  } cases[] = {
      {"title.gif", "title", 0},
      {"title.gif", "TITLE", 0},
      {"qb-04.007", "qb-04.007", 0},
      {"title", "title", qb::kGifNoStream},  // looked for as title.gif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    // Emptied for each case: a title.gif left from an earlier one would be found in the last case,
    // which expects no stream.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    Put(c.onDisk, file);
    EXPECT_EQ(ShowFile(c.asked).initError, c.error);
  }
}

TEST_F(GifPictureTest, HeaderErrors) {
  const Bytes pixels = gifsamples::Noise(320, 200, 16, 3);
  gifsamples::Decoded want;
  {
    SCOPED_TRACE("a graphic control extension before the image");
    // The last argument asks for the extension. Just Init's error is checked here, not what Draw
    // makes of the data.
    const Shown s =
        Show(gifsamples::EncodeWithGiflib(320, 200, gifsamples::Palette(16, 1), Whole(320, 200, pixels), true));
    EXPECT_EQ(s.initError, qb::kGifNoImageFirst);
  }
  {
    SCOPED_TRACE("no global table: the local one gives the palette");
    // The empty global palette passed below leaves the frame's 16 local colours as the file's only
    // table; their 48 components are what the DAC must hold.
    gifsamples::Frame f = Whole(320, 200, pixels);
    f.localColours = gifsamples::Palette(16, 2);
    const std::string file = gifsamples::EncodeWithGiflib(320, 200, {}, f);
    ASSERT_TRUE(gifsamples::DecodeWithGiflib(file, want));
    const Shown s = Show(file);
    EXPECT_EQ(s.initError, qb::kGifNoGlobalColours);
    EXPECT_EQ(FirstDifference(s.surface, OnSurface(want)), "");
    for (size_t i = 0; i < 48; ++i) ASSERT_EQ(s.dac[i], f.localColours[i] >> 2) << i;
  }
  {
    SCOPED_TRACE("not GIF: still decoded from where the stream stands");
    std::string file = ByGiflib(320, 200, 16, pixels);
    // giflib reads the file before the signature is changed, as it would refuse it afterwards. The
    // three bytes are replaced in place, so everything behind them keeps its offset.
    ASSERT_TRUE(gifsamples::DecodeWithGiflib(file, want));
    file.replace(0, 3, "JPG");
    const Shown s = Show(file);
    EXPECT_EQ(s.initError, qb::kGifNotGif);
    EXPECT_EQ(FirstDifference(s.surface, OnSurface(want)), "");
  }
  {
    SCOPED_TRACE("missing file");
    const Shown s = ShowFile("nothere.gif");
    // Draw ran without a stream, and the surface must still be all 0.
    EXPECT_EQ(s.initError, qb::kGifNoStream);
    EXPECT_EQ(FirstDifference(s.surface, Bytes(size_t(kW) * kH, 0)), "");
  }
  {
    SCOPED_TRACE("read-only: cannot be opened for reading and writing");
    Put("ro.gif", ByGiflib(320, 200, 16, pixels));
    // The contents are a good picture, so the permission bits alone account for the error.
    ASSERT_EQ(::chmod((dir_ / "ro.gif").c_str(), 0444), 0);
    const Shown s = ShowFile("ro.gif");
    EXPECT_EQ(s.initError, qb::kGifNoStream);
    EXPECT_EQ(FirstDifference(s.surface, Bytes(size_t(kW) * kH, 0)), "");
  }
}

// The file places its image at (100, 50) on a 640x480 screen. OnSurface ignores that position, so
// the comparison holds only if the picture is drawn from (0, 0).
TEST_F(GifPictureTest, DrawnAtTheTopLeftWhateverThePosition) {
  gifsamples::Frame f = Whole(320, 200, gifsamples::FlatArt(320, 200, 16));
  f.left = 100;
  f.top = 50;
  const std::string file = gifsamples::EncodeWithGiflib(640, 480, gifsamples::Palette(16, 4), f);
  gifsamples::Decoded want;
  ASSERT_TRUE(gifsamples::DecodeWithGiflib(file, want));
  EXPECT_EQ(FirstDifference(Show(file).surface, OnSurface(want)), "");
}

TEST_F(GifPictureTest, ComponentsLoseTheirLowTwoBits) {
  // Four colours of three components each, chosen around multiples of 4: 252 to 255 all give 63, 3
  // gives 0, 4 and 7 both give 1. The bits are cut off, not rounded.
  const Bytes colours = {252, 253, 254, 255, 0, 3, 4, 7, 128, 131, 64, 1};
  const std::string file =
      gifsamples::EncodeWithGiflib(4, 1, colours, Whole(4, 1, Bytes{0, 1, 2, 3}));
  const Shown s = Show(file);
  const uint8_t want[] = {63, 63, 63, 63, 0, 0, 1, 1, 32, 32, 16, 0};
  for (size_t i = 0; i < sizeof want; ++i) EXPECT_EQ(s.dac[i], want[i]) << i;
}

TEST_F(GifPictureTest, EndClick) {
  const std::string clean = ByGiflib(16, 16, 4, gifsamples::Noise(16, 16, 4, 5));
  std::string damaged = clean;
  // Spoils the signature alone, so Init reports an error while the image data stays whole.
  damaged[0] = 'X';
  struct Case {
    const char* name;
    const std::string* file;
    bool beep;
    int divisor;  // 0: the speaker is not touched
  } cases[] = {
      {"clean", &clean, true, 1193181 / 660},
      {"after an error", &damaged, true, 1193181 / 110},
      {"beep off", &clean, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pc::Machine& m = pc::PC();
    // The machine is shared by all cases, so the log is emptied to keep an earlier click out of
    // this one.
    m.ports.log.clear();
    m.ports.logging = true;
    Show(*c.file, c.beep);
    m.ports.logging = false;
    std::vector<std::pair<uint16_t, uint8_t>> speaker;
    // Keeps writes to the timer's channel 2, its control port and the speaker port. Reads are left
    // out, so reading port 0x61 before changing it does not alter the count.
    for (const pc::PortAccess& a : m.ports.log)
      if (a.write && (a.port == 0x42 || a.port == 0x43 || a.port == 0x61))
        speaker.emplace_back(a.port, uint8_t(a.value));
    if (c.divisor == 0) {
      EXPECT_TRUE(speaker.empty());
      continue;
    }
    // One click is five writes: the timer's control word, the divisor's low byte, its high byte,
    // speaker on, speaker off. The order matters, because 0xB6 tells channel 2 to expect the low
    // byte first.
    ASSERT_EQ(speaker.size(), 5u);
    EXPECT_EQ(speaker[0], std::make_pair(uint16_t(0x43), uint8_t(0xB6)));
    EXPECT_EQ(speaker[1], std::make_pair(uint16_t(0x42), uint8_t(c.divisor)));
    EXPECT_EQ(speaker[2], std::make_pair(uint16_t(0x42), uint8_t(c.divisor >> 8)));
    // Bits 0 and 1 of port 0x61 are the timer gate and the speaker's data line. The other bits
    // serve other hardware, so they are masked out.
    EXPECT_EQ(speaker[3].second & 3, 3);
    EXPECT_EQ(speaker[4].second & 3, 0);
    EXPECT_EQ(m.speaker.Bits() & 3, 0) << "a click, not a tone";
  }
}

TEST_F(GifPictureTest, GraphicsThatCannotStartEndTheProgram) {
  pc::MachineConfig config;
  config.graphicsFails = true;
  // This machine replaces the one from SetUp, so the console tap is set anew; without it printed_
  // would stay empty.
  pc::Boot(config).consoleTap = [this](uint8_t c) { printed_ += char(c); };
  Put("pic.gif", ByGiflib(8, 8, 4, gifsamples::Noise(8, 8, 4, 6)));
  qb::GifPicture picture;
  picture.Init("pic.gif");
  try {
    // Draw has to leave by the exception that stands for the program's end. A normal return is
    // recorded as a failure.
    picture.Draw(true);
    ADD_FAILURE() << "Draw returned";
  } catch (const pc::ProgramExit& e) {
    EXPECT_EQ(e.code, 99);
  }
  EXPECT_EQ(printed_, "Graphics Error: Graphics hardware not detected\r\n");
}

// Rows with anything drawn on them, in order; every pixel of the test
// pictures is nonzero.
std::vector<int> DrawnRows(const Bytes& surface) {
  std::vector<int> rows;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      if (surface[size_t(y) * kW + size_t(x)]) {
        // One nonzero pixel is enough, and the break lists each row once. Whether the row is
        // complete is for the caller to check.
        rows.push_back(y);
        break;
      }
  return rows;
}

TEST_F(GifPictureTest, InterlacedRowsComeInTheFourPassOrder) {
  const std::string file = ByGiflib(640, 480, 256, gifsamples::Noise(640, 480, 256, 7, 1), true);
  gifsamples::Decoded want;
  ASSERT_TRUE(gifsamples::DecodeWithGiflib(file, want));
  const Bytes full = OnSurface(want);
  // Cut after about 1/16, 3/16 and 5/16 of the data: passes 0, 1 and 2 under way.
  struct Case {
    size_t sixteenths;
    int pass;
  } cases[] = {{1, 0}, {3, 1}, {5, 2}};
  // For 480 rows the passes hold 60, 60, 120 and 240 rows. A sixteenth of the data is about 30
  // rows, so the cuts fall near row 30 (pass 0), row 90 (pass 1) and row 150 (pass 2) of the
  // drawing order.
  const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
  std::vector<int> order, passOf;
  for (int pass : {0, 1, 2, 3})
    for (int y = start[pass]; y < kH; y += step[pass]) {
      order.push_back(y);
      passOf.push_back(pass);
    }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sixteenths);
    const Shown s = Show(file.substr(0, file.size() * c.sixteenths / 16));
    EXPECT_NE(s.drawError, 0);
    const std::vector<int> rows = DrawnRows(s.surface);
    ASSERT_FALSE(rows.empty());
    // The drawn rows are the first ones of the pass order, each one whole.
    size_t drawn = 0;
    while (drawn < order.size() && std::find(rows.begin(), rows.end(), order[drawn]) != rows.end()) ++drawn;
    // The loop counts how far the pass order is drawn without a hole. If that equals the number of
    // drawn rows, no row was drawn ahead of its turn.
    EXPECT_EQ(drawn, rows.size());
    EXPECT_EQ(passOf[drawn - 1], c.pass) << drawn << " rows";
    // Comparing with the full picture shows that a row reaches the surface whole or not at all.
    for (int y : rows)
      EXPECT_TRUE(std::equal(s.surface.begin() + y * kW, s.surface.begin() + (y + 1) * kW, full.begin() + y * kW))
          << "row " << y;
  }
}

TEST_F(GifPictureTest, CutOrCorruptDataAlwaysEnds) {
  const std::string file = ByGiflib(320, 200, 256, gifsamples::Photo(320, 200, 256, 8));
  gifsamples::Decoded want;
  ASSERT_TRUE(gifsamples::DecodeWithGiflib(file, want));
  const Bytes full = OnSurface(want);
  // At least three bytes are cut off: the trailer, the block terminator and some image data, so an
  // error is due each time. The step gives at most 23 cuts, the first leaving an empty file.
  for (size_t cut = 0; cut + 2 < file.size(); cut += file.size() / 23 + 1) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    const Shown s = Show(file.substr(0, cut));
    EXPECT_NE(s.drawError, 0);
    // Whole rows from the top, as far as the data went.
    for (int y : DrawnRows(s.surface))
      ASSERT_TRUE(std::equal(s.surface.begin() + y * kW, s.surface.begin() + (y + 1) * kW, full.begin() + y * kW));
  }
  gifsamples::Random r(99);
  // Each round overwrites one to five bytes. A hit may change a colour, a size or a code, so no
  // particular result is expected, just that Show returns and Done gets back to text mode.
  for (int round = 0; round < 40; ++round) {
    std::string bad = file;
    for (int flips = 0; flips < 1 + round % 5; ++flips) bad[size_t(r.Below(int(bad.size())))] = char(r.Next());
    Show(bad);
  }
  // Code sizes the tables cannot take end at once; others go on with error 7.
  for (int size : {0, 1, 10, 12, 255}) {
    SCOPED_TRACE(size);
    std::string odd = file;
    // The code size byte follows 13 bytes of header and screen descriptor, 768 of global table and
    // 10 of image descriptor, which puts it at offset 791.
    odd[13 + 768 + 10] = char(size);
    EXPECT_NE(Show(odd).drawError, 0);
  }
}

// A sub-block of length 0 ends the image data even while codes are still
// wanted: what follows it is not decoded (here the rest of the picture's own
// sub-blocks), and a file of zeros stops at its first sub-block.
TEST_F(GifPictureTest, TheBlockTerminatorEndsTheData) {
  const std::string file = ByGiflib(320, 200, 16, gifsamples::Noise(320, 200, 16, 5));
  gifsamples::Decoded want;
  ASSERT_TRUE(gifsamples::DecodeWithGiflib(file, want));
  // Comes to 72, the length byte of the first sub-block; this relies on the file having no
  // extension before the image.
  const size_t firstBlock = 13 + 16 * 3 + 10 + 1;  // after the header, table, descriptor, code size
  // The cast matters where char is signed: a length of 255 would otherwise count as -1.
  const size_t afterIt = firstBlock + 1 + uint8_t(file[firstBlock]);
  ASSERT_LT(afterIt, file.size() - 100);
  // Slips a single zero byte between the first and second sub-blocks, where the decoder expects
  // the next length.
  const Shown s = Show(file.substr(0, afterIt) + std::string(1, '\0') + file.substr(afterIt));
  EXPECT_EQ(s.drawError, qb::kGifEmptySubBlock);
  const std::vector<int> rows = DrawnRows(s.surface);
  ASSERT_FALSE(rows.empty());
  // A sub-block has at most 255 bytes, or 408 codes of 5 bits, and noise gives short strings, so
  // 20 rows of 320 pixels are out of reach.
  EXPECT_LT(rows.size(), 20u) << "only what the first sub-block holds";
  const Bytes full = OnSurface(want);
  for (int y : rows)
    ASSERT_TRUE(std::equal(s.surface.begin() + y * kW, s.surface.begin() + (y + 1) * kW, full.begin() + y * kW));

  const Shown zeros = Show(std::string(1 << 20, '\0'));
  EXPECT_EQ(zeros.drawError, qb::kGifEmptySubBlock);
  EXPECT_EQ(FirstDifference(zeros.surface, Bytes(size_t(kW) * kH, 0)), "");
}

TEST_F(GifPictureTest, CircularTableStopsTheDecode) {
  // Code 7 before it exists makes oldCode 7; the entry then made for 7 has
  // itself as prefix. Its string would never end.
  gifsamples::Layout l;
  l.screenWidth = l.width = 64;
  l.screenHeight = l.height = 64;
  // The top bit says a global table follows; the low bits, 1, give its size as 2 << 1 = 4 colours.
  l.screenFlags = 0x81;
  l.globalColours = gifsamples::Palette(4, 1);
  l.minCodeSize = 2;
  // Each pair is a code and its width in bits. Clear is 4, end is 5 and the first free entry is 6,
  // so the first 7 is one too high. Entry 6 is made then and entry 7 at code 1, after which codes
  // are 4 bits wide and the second 7 asks for the endless string.
  l.subBlocks = gifsamples::PackCodes({{4, 3}, {0, 3}, {7, 3}, {1, 3}, {7, 4}, {5, 4}});
  const Shown s = Show(gifsamples::Assemble(l));
  EXPECT_EQ(s.drawError, qb::kGifBadCode);
}

}  // namespace
