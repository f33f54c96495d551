// Recordings of what the monitor shows (QB_RECORD), made headless: the
// scaler that fits every mode into one picture, and a scroll from rest
// recorded at the monitor's 70 Hz and as simulated displays show it, with
// the PC's retrace at 70 Hz or following the display (QB_REFRESH,
// QB_DISPLAY_HZ); then the compressed files read back through FFmpeg.
#include <gtest/gtest.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "host/core/frame_scaler.h"
#include "host/runner.h"
#include "host/recording/yuv.h"
#include "pc/services/bios.h"
#include "pc/services/crt.h"
#include "pc/services/dosfile.h"
#include "pc/machine/machine.h"
#include "pc/services/ports.h"
#include "tests/full_disk.h"
#include "tests/temp_directory.h"
#include "textscreen/ansiscreen.h"
#include "viewer/articleviewer.h"

namespace {

namespace fs = std::filesystem;

// The first call checks whole factors: 3x2 into 6x4 makes each source pixel a 2x2 block, so the
// expected index halves both coordinates. The second gives the picture only columns 1 to 4 of 6.
TEST(FrameScalerTest, WholeFactorsRepeatPixelsAndStraddlingPixelsMixByOverlap) {
  pc::Frame in;
  in.width = 3;
  in.height = 2;
  in.pixels = {0x000000, 0xFF8040, 0x102030, 0xFFFFFF, 0x000000, 0x00FF00};
  host::FrameScaler scaler;
  std::vector<uint32_t> out;
  scaler.Scale(in, 6, 4, {0, 0, 6, 4}, out);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(out[size_t(y * 6 + x)], in.pixels[size_t(y / 2 * 3 + x / 2)]) << x << "," << y;

  // Three columns into four: the middle two take a third and two thirds of
  // their neighbours; a picture in a wider one gets black bars.
  scaler.Scale(in, 6, 2, {1, 0, 4, 2}, out);
  // Only the top row is checked. Output column o of the picture covers 0.75 of a source column:
  // column 1 spans 0.75 to 1.5, a quarter of the black pixel and half of the next, hence the
  // weights of 1/3 and 2/3.
  EXPECT_EQ(out[0], 0u);
  EXPECT_EQ(out[5], 0u);
  EXPECT_EQ(out[1], 0x000000u);
  EXPECT_EQ(out[2], 0xAA562Bu);  // 1/3 black + 2/3 0xFF8040 (weights 85 and 171 of 256)
  EXPECT_EQ(out[3], 0xB0603Bu);  // 2/3 0xFF8040 + 1/3 0x102030
  EXPECT_EQ(out[4], 0x102030u);

  // The largest 4:3 area that fits, centred: 1080 rows allow 1440 columns, leaving (1920 - 1440) /
  // 2 = 240 on each side; 640 columns allow 480 rows, leaving 80 above and below.
  EXPECT_EQ(host::FourByThree(1280, 960).w, 1280);
  const host::Area wide = host::FourByThree(1920, 1080);
  EXPECT_EQ(wide.w, 1440);
  EXPECT_EQ(wide.x, 240);
  const host::Area tall = host::FourByThree(640, 640);
  EXPECT_EQ(tall.h, 480);
  EXPECT_EQ(tall.y, 80);
}

// Every output pixel is the source's colours weighted by how much of each
// source pixel it covers: checked against that integral worked out in
// floating point, for growing, shrinking and mixed sizes (one, two and more
// source pixels an output pixel along each axis).
TEST(FrameScalerTest, EveryPixelIsTheAreaAverageOfWhatItCovers) {
  const struct {
    int inW, inH, outW, outH;
  } cases[] = {{7, 5, 16, 12}, {9, 6, 5, 4}, {720, 400, 1280, 960}, {320, 200, 200, 150}, {11, 3, 11, 8}};
  // The fixed seed gives the same pictures on every run, so a failure can be repeated.
  std::mt19937 random(7);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.inW << "x" << c.inH << " to " << c.outW << "x" << c.outH);
    pc::Frame in;
    in.width = c.inW;
    in.height = c.inH;
    for (int i = 0; i < c.inW * c.inH; ++i) in.pixels.push_back(random() & 0xFFFFFF);
    host::FrameScaler scaler;
    std::vector<uint32_t> out;
    scaler.Scale(in, c.outW, c.outH, {0, 0, c.outW, c.outH}, out);
    // The overlap of output pixel o with source pixel i along one axis, as a share of o.
    auto overlap = [](int o, int i, int inSize, int outSize) {
      // Output pixel o spans from o to o + 1, scaled by inSize / outSize, in source pixels. For 9
      // into 5, pixel 0 spans 0 to 1.8: it takes 1 / 1.8 = 0.556 from source pixel 0 and 0.8 / 1.8
      // = 0.444 from pixel 1, and the shares add up to 1.
      const double from = double(o) * inSize / outSize, to = double(o + 1) * inSize / outSize;
      return std::max(0.0, std::min(to, i + 1.0) - std::max(from, double(i))) * outSize / inSize;
    };
    int worst = 0;
    // Every row is checked, but outputs wider than 100 are sampled at every seventh column.
    for (int oy = 0; oy < c.outH; ++oy)
      for (int ox = 0; ox < c.outW; ox += (c.outW > 100 ? 7 : 1)) {
        double sum[3] = {0, 0, 0};
        // The bounds are rounded down and the upper one is included, so a pixel that is merely
        // touched may be visited; its overlap is then 0 and adds nothing. The check against the
        // source size is needed at the far edge: for 5 rows into 12, row 11 has the upper bound 12
        // * 5 / 12 = 5, one past the last row.
        for (int iy = oy * c.inH / c.outH; iy < c.inH && iy <= (oy + 1) * c.inH / c.outH; ++iy)
          for (int ix = ox * c.inW / c.outW; ix < c.inW && ix <= (ox + 1) * c.inW / c.outW; ++ix) {
            const double w = overlap(ox, ix, c.inW, c.outW) * overlap(oy, iy, c.inH, c.outH);
            const uint32_t p = in.pixels[size_t(iy * c.inW + ix)];
            for (int k = 0; k < 3; ++k) sum[k] += w * double(p >> (16 - 8 * k) & 0xFF);
          }
        const uint32_t got = out[size_t(oy * c.outW + ox)];
        for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(int(got >> (16 - 8 * k) & 0xFF) - int(std::lround(sum[k]))));
      }
    EXPECT_LE(worst, 2) << "weights in 256ths, rounded twice";
  }
}

// The scroller's program: an article of full rows, scrolled by the keys of
// QB_KEYS; it keeps the offset of every step it made.
std::vector<int> g_steps;
// 60 rows less the 25 on the screen leave 35 to scroll, at 16 pixel rows each: 560.
constexpr int kRows = 60;  // maxOffset 560
const std::string kMarker = qb::ArticleMarker("KEY");

// Each row carries its number and an alphabet that starts one letter later than in the row above;
// row 1 begins "Row 1 HIJ". This makes the picture differ at each pixel offset, which References()
// relies on and checks.
std::string Article() {
  std::string text = kMarker + "\r\n";
  for (int i = 1; i <= kRows; ++i) {
    std::string line = "Row " + std::to_string(i) + " ";
    while (line.size() < 79) line += char('A' + (i + int(line.size())) % 26);
    text += line + "\r\n";
  }
  return text;
}

// Shows the article until the scripted keys leave it, then works out the scroll offsets from the
// logged port writes. The steps thus come from what the display hardware was told, independently
// of the recorded pictures they are compared with.
int ScrollProgram(int, char**) {
  pc::crt::Sound(440);  // something to hear in the recording
  pc::bios::SetVideoMode(3);
  // Bit 5 of the start line turns the text cursor off. References() sets the same shape, since a
  // cursor in the picture would keep a recorded frame from matching its reference.
  pc::bios::SetCursorShape(0x20, 0x20);
  qb::AnsiScreen::Initialise();
  // This state outlives a run, and the tests run the program several times in one process.
  qb::AnsiScreen::escapeState = 0;
  pc::PC().ports.logging = true;
  qb::ShowArticle(kMarker, 1000);
  uint16_t start = 0;
  for (const pc::PortAccess& a : pc::PC().ports.log) {
    // A word written to 0x3D4 sets a CRT controller register in one go: the low byte is the index,
    // the high byte the value.
    if (!a.write || a.port != 0x3D4 || !a.word) continue;
    const uint8_t index = uint8_t(a.value), value = uint8_t(a.value >> 8);
    // Registers 0x0C and 0x0D are the high and low bytes of the start address, so each replaces
    // its own half and keeps the other.
    if (index == 0x0C) start = uint16_t((start & 0x00FF) | value << 8);
    if (index == 0x0D) start = uint16_t((start & 0xFF00) | value);
    // Register 0x08, the preset row scan, completes a step, so the start address has to be written
    // before it. With start 160 and row scan 5 the offset is 160 / 80 * 16 + 5 = 37 pixel rows.
    if (index == 0x08) g_steps.push_back(start / 80 * 16 + value);
  }
  g_steps.pop_back();  // the step back to the top on leaving
  pc::crt::NoSound();
  return 0;
}

// A raw recording as read back. The rate stays as the header spells it, such as "70:1".
struct Y4m {
  int width = 0, height = 0;
  std::string rate;
  std::vector<std::string> luma;  // one Y plane a frame
};

// The header is one line of fields parted by spaces, each known by its first letter; letters other
// than W, H and F are passed over.
Y4m ReadY4m(const fs::path& path) {
  Y4m v;
  std::ifstream in(path, std::ios::binary);
  std::string header;
  std::getline(in, header);
  for (size_t at = 0; at < header.size();) {
    size_t end = header.find(' ', at);
    if (end == std::string::npos) end = header.size();
    const std::string field = header.substr(at, end - at);
    if (field[0] == 'W') v.width = std::stoi(field.substr(1));
    if (field[0] == 'H') v.height = std::stoi(field.substr(1));
    if (field[0] == 'F') v.rate = field.substr(1);
    at = end + 1;
  }
  const size_t plane = size_t(v.width) * size_t(v.height);
  // A frame is the six bytes of "FRAME\n" and three planes of full size, as the colour planes are
  // not reduced: at 320x240 that is 6 + 3 * 76800 = 230406 bytes. A cut-off frame at the end fails
  // the read and is not counted.
  std::string frame(6 + plane * 3, '\0');
  while (in.read(frame.data(), std::streamsize(frame.size()))) {
    EXPECT_EQ(frame.substr(0, 6), "FRAME\n");
    v.luma.push_back(frame.substr(6, plane));
  }
  return v;
}

// Runs the scroll program under the host with the settings passed through the environment, as a
// user would give them. The environment belongs to the whole process, so SetUp() and TearDown()
// keep one test's settings from reaching the next.
class RecordingTest : public ::testing::Test {
 protected:
  // The scroller reads its article here.
  TempIssueDirectory dir_{"qb-record"};

  void SetUp() override {
    dir_.Put("qb-04.004", Article());
    setenv("QB_FRONTEND", "headless", 1);
    setenv("QB_RECORD_SIZE", "320x240", 1);
    unsetenv("QB_SCREENSHOT");
  }
  void TearDown() override {
    for (const char* name : {"QB_KEYS", "QB_RECORD", "QB_RECORD_SIZE", "QB_REFRESH", "QB_DISPLAY_HZ"}) unsetenv(name);
    if (pc::Booted()) pc::PowerOff();
  }

  // Runs ScrollProgram once and returns the host's exit code. A null refresh or displayHz removes
  // the variable, so that the value of an earlier case does not linger. g_steps is cleared first:
  // afterwards it holds this run's steps, or nothing if the program was never started.
  static int Record(const fs::path& file, const char* keys, const char* refresh, const char* displayHz) {
    g_steps.clear();
    setenv("QB_RECORD", file.c_str(), 1);
    setenv("QB_KEYS", keys, 1);
    refresh ? setenv("QB_REFRESH", refresh, 1) : unsetenv("QB_REFRESH");
    displayHz ? setenv("QB_DISPLAY_HZ", displayHz, 1) : unsetenv("QB_DISPLAY_HZ");
    char name[] = "scroll";
    char* argv[] = {name, nullptr};
    testing::internal::CaptureStdout();
    const int code = host::RunProgram("scroll", ScrollProgram, 1, argv);
    testing::internal::GetCapturedStdout();
    return code;
  }

  // The Y plane of the article shown from each pixel row, as the recorder
  // scales and converts it, to tell a recorded frame's offset by.
  static std::map<std::string, int> References(int width, int height) {
    pc::Boot();
    pc::bios::SetVideoMode(3);
    pc::bios::SetCursorShape(0x20, 0x20);
    qb::AnsiScreen::Initialise();
    EXPECT_TRUE(qb::RenderArticle(kMarker, 1000));
    pc::DisplayState s;
    pc::PC().CaptureDisplay(s);
    // The loop below works from the captured state alone, so the machine is no longer needed.
    pc::PowerOff();
    std::map<std::string, int> byLuma;
    host::FrameScaler scaler;
    pc::Frame frame;
    std::vector<uint32_t> picture;
    // Each offset from 0 to 560 is set as the scroller would set it: 37 becomes start address 2 *
    // 80 = 160 and row scan 5.
    for (int y = 0; y <= (kRows - 25) * 16; ++y) {
      s.startAddress = uint16_t(y / 16 * 80);
      s.presetRowScan = uint8_t(y % 16);
      pc::ComposeFrame(s, frame);
      scaler.Scale(frame, width, height, host::FourByThree(width, height), picture);
      std::string luma(picture.size(), '\0');
      for (size_t i = 0; i < picture.size(); ++i) luma[i] = char(host::yuv::Y(picture[i]));
      // The luma plane is the key, so two offsets with the same picture could not be told apart in
      // a recording; that fails here rather than confusing the tests.
      EXPECT_TRUE(byLuma.emplace(luma, y).second) << "offsets " << y << " and " << byLuma[luma] << " look alike";
    }
    return byLuma;
  }
};

// Runs of equal offsets in the recording: (offset, frames).
std::vector<std::pair<int, int>> Runs(const Y4m& video, const std::map<std::string, int>& refs) {
  std::vector<std::pair<int, int>> runs;
  for (size_t i = 0; i < video.luma.size(); ++i) {
    const auto found = refs.find(video.luma[i]);
    if (found == refs.end()) {
      ADD_FAILURE() << "frame " << i << " shows no offset of the article exactly";
      return runs;
    }
    if (runs.empty() || runs.back().first != found->second)
      runs.push_back({found->second, 1});
    else
      ++runs.back().second;
  }
  return runs;
}

TEST_F(RecordingTest, ScrollFromRestShowsEveryStepForEquallyLong) {
  const struct {
    const char* name;
    const char* refresh;
    const char* displayHz;
    std::string rate;
    int framesPerStep;  // 0: steps are skipped and held unevenly
  } cases[] = {
      {"the monitor at 70 Hz", nullptr, nullptr, "70:1", 1},
      {"a 60 Hz display, retrace following it", "host", "60", "60:1", 1},
      {"a 144 Hz display, retrace every second refresh", nullptr, "144", "144:1", 2},
      {"a 60 Hz display, retrace kept at 70 Hz", "70", "60", "60:1", 0},
  };
  const fs::path file = dir_ / "scroll.y4m";
  // Must have the size set in QB_RECORD_SIZE, or no frame would match. One set serves all the
  // cases, as they show the same article.
  std::map<std::string, int> refs = References(320, 240);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Record(file, "wait:300 PgDn wait:1500 Esc", c.refresh, c.displayHz), 0);
    const Y4m video = ReadY4m(file);
    ASSERT_EQ(video.width, 320);
    EXPECT_EQ(video.rate, c.rate);
    // The scroller's own steps: from rest, down, coasting to a stop.
    const auto moving = std::find_if(g_steps.begin(), g_steps.end(), [](int y) { return y != 0; });
    ASSERT_NE(moving, g_steps.end());
    // The first offset that occurs twice in a row marks the rest. It is kept once: 0, 0, 3, 7, 9,
    // 9 gives the steps 3, 7, 9.
    const auto stopped = std::adjacent_find(moving, g_steps.end());
    ASSERT_NE(stopped, g_steps.end()) << "the text comes to rest";
    const std::vector<int> steps(moving, stopped + 1);
    ASSERT_GT(steps.size(), 30u);
    ASSERT_GT(steps.back(), 300);

    const std::vector<std::pair<int, int>> runs = Runs(video, refs);
    const auto first = std::find_if(runs.begin(), runs.end(), [](const auto& r) { return r.first != 0; });
    ASSERT_NE(first, runs.end());
    for (auto r = first; r + 1 < runs.end(); ++r) EXPECT_LT(r->first, (r + 1)->first) << "a step backwards";
    EXPECT_EQ(runs.back().first, steps.back()) << "the recording ends where the text came to rest";
    if (c.framesPerStep == 0) {
      // At 70 steps to 60 frames a second, about one step in seven is never on the display, so
      // there are fewer runs than steps.
      EXPECT_LT(size_t(runs.end() - first), steps.size()) << "at 70 Hz a 60 Hz display misses steps";
      continue;
    }
    std::vector<int> shown;
    for (auto r = first; r != runs.end(); ++r) {
      shown.push_back(r->first);
      // The last run is the text at rest, held until Esc, so its length says nothing about even
      // steps.
      if (r + 1 != runs.end()) {
        EXPECT_EQ(r->second, c.framesPerStep) << "offset " << r->first << " held unevenly";
      }
    }
    EXPECT_EQ(shown, steps) << "every step shown, none skipped";
  }
}

// What FFmpeg reads back from a recording.
struct Decoded {
  std::string video, audio;  // codec names
  int width = 0, height = 0;
  AVRational rate{0, 1};
  std::vector<std::string> luma;  // of every picture, in the studio range the recorder uses
  int64_t soundFrames = 0;
  float peak = 0;
};

// Decodes every stream that has a decoder, collecting the luma of each picture and the length and
// peak of the sound. If the file cannot be opened, the test is marked failed and an empty result
// is returned.
Decoded Decode(const fs::path& path) {
  Decoded d;
  AVFormatContext* in = nullptr;
  if (avformat_open_input(&in, path.c_str(), nullptr, nullptr) < 0) {
    ADD_FAILURE() << "FFmpeg cannot open " << path;
    return d;
  }
  avformat_find_stream_info(in, nullptr);
  // Indexed by stream number; a stream without a decoder keeps its null and its packets are
  // skipped.
  std::vector<AVCodecContext*> codecs(in->nb_streams, nullptr);
  for (unsigned i = 0; i < in->nb_streams; ++i) {
    const AVCodecParameters* p = in->streams[i]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(p->codec_id);
    if (!codec) continue;
    codecs[i] = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(codecs[i], p);
    avcodec_open2(codecs[i], codec, nullptr);
    if (p->codec_type == AVMEDIA_TYPE_VIDEO) {
      d.video = codec->name;
      d.width = p->width;
      d.height = p->height;
      d.rate = in->streams[i]->avg_frame_rate;
    } else if (p->codec_type == AVMEDIA_TYPE_AUDIO) {
      d.audio = codec->name;
    }
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  // Takes all the frames the decoder has ready. One packet may yield none or several, because a
  // decoder can hold pictures back to put them in order.
  auto drain = [&](AVCodecContext* c) {
    while (avcodec_receive_frame(c, frame) == 0) {
      if (c->codec_type == AVMEDIA_TYPE_VIDEO) {
        std::string luma(size_t(frame->width) * size_t(frame->height), '\0');
        for (int y = 0; y < frame->height; ++y)
          for (int x = 0; x < frame->width; ++x) {
            // Packed RGB goes through the recorder's own conversion, so that it can be compared
            // with the raw file's Y plane. In other formats the first plane is taken as 8-bit
            // luma. Rows are found by linesize, which may include padding beyond the width.
            if (frame->format == AV_PIX_FMT_0RGB32) {
              uint32_t px;
              std::memcpy(&px, frame->data[0] + size_t(y) * size_t(frame->linesize[0]) + size_t(x) * 4, 4);
              luma[size_t(y * frame->width + x)] = char(host::yuv::Y(px));
            } else {
              luma[size_t(y * frame->width + x)] = char(frame->data[0][size_t(y) * size_t(frame->linesize[0]) + size_t(x)]);
            }
          }
        d.luma.push_back(std::move(luma));
      } else {
        // nb_samples counts per channel, so this is the length in time whatever the number of
        // channels.
        d.soundFrames += frame->nb_samples;
        for (int i = 0; i < frame->nb_samples; ++i) {
          // 16-bit samples are taken as interleaved stereo, so i * 2 is the left channel, scaled
          // to within -1 and 1. Anything else is read as floats from the first plane, the layout
          // FFmpeg's AAC decoder gives.
          const float v = frame->format == AV_SAMPLE_FMT_S16
                              ? float(reinterpret_cast<const int16_t*>(frame->data[0])[i * 2]) / 32768.0f
                              : reinterpret_cast<const float*>(frame->data[0])[i];
          d.peak = std::max(d.peak, std::abs(v));
        }
      }
    }
  };
  while (av_read_frame(in, packet) >= 0) {
    if (AVCodecContext* c = codecs[size_t(packet->stream_index)]) {
      avcodec_send_packet(c, packet);
      drain(c);
    }
    av_packet_unref(packet);
  }
  for (AVCodecContext* c : codecs)
    if (c) {
      // A null packet tells the decoder that the stream has ended, and it gives up the frames it
      // still holds. Without this the last pictures could be missing from the count.
      avcodec_send_packet(c, nullptr);
      drain(c);
    }
  for (AVCodecContext*& c : codecs) avcodec_free_context(&c);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avformat_close_input(&in);
  return d;
}

TEST_F(RecordingTest, CompressedFilesHoldThePicturesAndTheSound) {
  const char* keys = "wait:300 PgDn wait:600 Esc";
  // The raw recording is the reference. The same keys are used for each compressed file, so frame
  // i stands for the same moment in both.
  ASSERT_EQ(Record(dir_ / "raw.y4m", keys, nullptr, nullptr), 0);
  const Y4m raw = ReadY4m(dir_ / "raw.y4m");
  ASSERT_GT(raw.luma.size(), 50u);
  const struct {
    const char* file;
    std::vector<std::string> videoCodecs;
    const char* audioCodec;
    bool lossless;
  } cases[] = {
      {"scroll.mkv", {"ffv1"}, "flac", true},
      {"scroll.mp4", {"h264", "mpeg4"}, "aac", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_EQ(Record(dir_ / c.file, keys, nullptr, nullptr), 0);
    const Decoded d = Decode(dir_ / c.file);
    EXPECT_NE(std::find(c.videoCodecs.begin(), c.videoCodecs.end(), d.video), c.videoCodecs.end()) << d.video;
    EXPECT_EQ(d.audio, c.audioCodec);
    EXPECT_EQ(d.width, 320);
    EXPECT_EQ(d.height, 240);
    // Compares the values of the fractions, so 140/2 would also pass as 70/1.
    EXPECT_EQ(av_cmp_q(d.rate, AVRational{70, 1}), 0);
    ASSERT_EQ(d.luma.size(), raw.luma.size()) << "every frame the monitor showed";
    if (c.lossless) {
      // A plain comparison, so that a failure does not print whole planes of binary data.
      EXPECT_TRUE(d.luma == raw.luma) << "the pictures exactly";
    } else {
      // Lossy, but each picture is nearest to the frame it stands for.
      auto distance = [&](size_t i, size_t k) {
        int64_t diff = 0;
        // The mean difference per pixel in luma levels. The casts to uint8_t matter where char is
        // signed: level 200 would otherwise count as -56.
        for (size_t p = 0; p < d.luma[i].size(); ++p) diff += std::abs(int(uint8_t(d.luma[i][p])) - int(uint8_t(raw.luma[k][p])));
        return double(diff) / double(d.luma[i].size());
      };
      // The first and last frames lack a neighbour on one side and are left out.
      for (size_t i = 1; i + 1 < d.luma.size(); ++i) {
        // A frame equal to its neighbour is equally far from both, so the strict comparison below
        // could not hold.
        if (raw.luma[i - 1] == raw.luma[i] || raw.luma[i + 1] == raw.luma[i]) continue;  // not moving
        EXPECT_LT(distance(i, i), std::min(distance(i, i - 1), distance(i, i + 1))) << "frame " << i;
        EXPECT_LT(distance(i, i), 8.0) << "frame " << i;
      }
    }
    // The speaker's tone all through, as long as the pictures.
    const double seconds = double(raw.luma.size()) / 70;
    // For example, 140 pictures last 2 seconds and call for 88200 sound frames, give or take 2205.
    EXPECT_NEAR(double(d.soundFrames) / 44100, seconds, 0.05);
    EXPECT_GT(d.peak, 0.05f);
  }
}

TEST_F(RecordingTest, WrongSettingsStopBeforeTheProgramAndAFailedWriteIsReported) {
  const struct {
    const char* record;
    const char* size;
    const char* refresh;
    const char* displayHz;
    const char* says;
  } refused[] = {
      {"scroll.avi", nullptr, nullptr, nullptr, "ends in .y4m, .mkv or .mp4"},
      {"scroll.y4m", "640x", nullptr, nullptr, "QB_RECORD_SIZE"},
      {"scroll.y4m", "99x75", nullptr, nullptr, "QB_RECORD_SIZE"},
      {"no/such/dir/scroll.mkv", nullptr, nullptr, nullptr, "cannot"},
      {"scroll.y4m", nullptr, "50", nullptr, "QB_REFRESH must be host or 70"},
      {"scroll.y4m", nullptr, nullptr, "fast", "QB_DISPLAY_HZ"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.says);
    // A case without a size of its own sets the good one again, or the bad size of the case before
    // would be what stops the run.
    c.size ? setenv("QB_RECORD_SIZE", c.size, 1) : setenv("QB_RECORD_SIZE", "320x240", 1);
    testing::internal::CaptureStderr();
    // The path that starts with "n" is used as it stands, since its directory must not exist; the
    // other files go in the test's directory.
    const std::string file = c.record[0] == 'n' ? std::string(c.record) : (dir_ / c.record).string();
    EXPECT_EQ(Record(file, "Esc", c.refresh, c.displayHz), 2);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(c.says), std::string::npos);
    EXPECT_TRUE(g_steps.empty()) << "the program did not run";
  }

  // A disk that fills up: the program runs to its end, and the run ends
  // failed, saying what went wrong.
  setenv("QB_RECORD_SIZE", "320x240", 1);
  // Every write to /dev/full fails for lack of space, though opening it works. Through the link
  // the name still ends in .y4m, so the run gets past the check of the ending and fails with code
  // 1, not the 2 of a refused setting.
  fs::create_symlink("/dev/full", dir_ / "full.y4m");
  testing::internal::CaptureStderr();
  EXPECT_EQ(Record(dir_ / "full.y4m", "wait:300 PgDn wait:300 Esc", nullptr, nullptr), 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("QB_RECORD: No space left on device"), std::string::npos);
  EXPECT_FALSE(g_steps.empty());
}

// A screenshot that cannot be written (a directory in its place, a
// directory that refuses it, a full disk) fails the run, saying why; one
// that can is put in its place whole, with nothing left beside it.
TEST_F(RecordingTest, AScreenshotThatCannotBeWrittenFailsTheRun) {
  unsetenv("QB_RECORD");
  fs::create_directory(dir_ / "shot.png");
  fs::create_directory(dir_ / "closed");
  // Without write permission on the directory no file can be created in it.
  fs::permissions(dir_ / "closed", fs::perms::owner_read | fs::perms::owner_exec);
  const bool root = ::geteuid() == 0;  // root writes in a closed directory
  const struct {
    fs::path file;
    bool full;
    const char* says;
    int code;
  } cases[] = {
      {dir_ / "shot.png", false, "Is a directory", 1},
      {dir_ / "closed" / "shot.png", false, "Permission denied", root ? 0 : 1},
      {dir_ / "full.png", true, "cannot write", 1},
      {dir_ / "fine.png", false, nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    setenv("QB_SCREENSHOT", c.file.c_str(), 1);
    setenv("QB_KEYS", "wait:300 Esc", 1);
    char name[] = "scroll";
    char* argv[] = {name, nullptr};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::optional<FullDisk> full;
    // The full disk lasts only for the program's run: it is set up just before, and the reset()
    // after the run ends it before the results are looked at.
    if (c.full) full.emplace(64);
    const int code = host::RunProgram("scroll", ScrollProgram, 1, argv);
    full.reset();
    testing::internal::GetCapturedStdout();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, c.code) << said;
    // On success there is no message to look for, and in the last case says is null, which must
    // not reach find().
    if (c.code) {
      EXPECT_NE(said.find(std::string("QB_SCREENSHOT: ")), std::string::npos) << said;
      EXPECT_NE(said.find(c.says), std::string::npos) << said;
    }
  }
  // TearDown() does not remove this variable, so it is done here.
  unsetenv("QB_SCREENSHOT");
  EXPECT_GT(fs::file_size(dir_ / "fine.png"), 100u);
  EXPECT_FALSE(fs::exists(dir_ / "full.png")) << "no part of a picture under its name";
  // Looks for names that go on after ".png", such as "fine.png.tmp", as a temporary file beside
  // the picture would be called.
  for (const auto& e : fs::directory_iterator(dir_.path()))
    EXPECT_EQ(e.path().filename().string().find(".png."), std::string::npos) << "left beside: " << e.path();
  // Gives back the write permission, without which an ordinary user could not delete what is in
  // the directory.
  fs::permissions(dir_ / "closed", fs::perms::owner_all);
}

}  // namespace
