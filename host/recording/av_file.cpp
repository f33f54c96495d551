// Compressed recordings through FFmpeg's libraries: lossless FFV1 (the
// pictures' RGB as it is) with FLAC in Matroska, or H.264 (MPEG-4 part 2
// where this libavcodec has no H.264 encoder) with AAC in MP4. Built as a
// module of its own (libqbrecord), loaded when a recording asks for it.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstdio>
#include <memory>
#include <cstring>
#include <vector>

#include "host/recording/video_file.h"
#include "host/recording/yuv.h"

namespace host {

namespace {

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// Encodes pictures and sound into one container file. Open sets up both encoders, the file and the
// header in that order; Picture and Sound then feed the encoders through Encode, and Close drains
// them and writes the trailer. Once a failure is kept in error_, Picture and Sound take nothing
// more and Close reports it.
class EncodedFile final : public VideoFile {
 public:
  ~EncodedFile() override { Release(); }

  bool Open(const std::string& path, const VideoFormat& format, bool lossless, std::string* error) {
    format_ = format;
    int r = avformat_alloc_output_context2(&out_, nullptr, lossless ? "matroska" : "mp4", path.c_str());
    if (r < 0 || !out_) return Failed("cannot record to " + path + ": " + AvError(r), error);
    // Both streams have to exist before the header is written. Opening the encoders ahead of the
    // file also means that a missing encoder does not truncate a file already at the path. Each of
    // the two has released everything and set the message when it returns false.
    if (!OpenVideo(lossless, error) || !OpenAudio(lossless, error)) return false;
    r = avio_open(&out_->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (r < 0) return Failed("cannot create " + path + ": " + AvError(r), error);
    r = avformat_write_header(out_, nullptr);
    if (r < 0) return Failed("cannot write " + path + ": " + AvError(r), error);
    // Close writes a trailer only if this is set.
    headerWritten_ = true;
    return true;
  }

  bool Picture(const uint32_t* pixels) override {
    if (!error_.empty()) return false;
    // The encoder may still hold a reference to the last picture's buffer; in that case this gives
    // the frame a buffer of its own before it is overwritten.
    if (av_frame_make_writable(picture_) < 0) return Fail("out of memory");
    const int w = format_.width, h = format_.height;
    // The lossless format has the same pixel words as the input, so rows are copied unchanged.
    // They go one at a time because linesize may be larger than width * 4.
    if (picture_->format == AV_PIX_FMT_0RGB32) {
      for (int y = 0; y < h; ++y)
        std::memcpy(picture_->data[0] + size_t(y) * size_t(picture_->linesize[0]), pixels + size_t(y) * size_t(w),
                    size_t(w) * 4);
    } else {
      ToYuv420(pixels);
    }
    // Timestamps count pictures, one tick of the video time base each: at 60/1, picture 120 is
    // shown at 2 seconds.
    picture_->pts = pictures_++;
    return Encode(video_, videoStream_, picture_);
  }

  bool Sound(const int16_t* stereo, size_t frames) override {
    if (!error_.empty()) return false;
    pending_.insert(pending_.end(), stereo, stereo + frames * 2);
    // Encoders with a fixed frame size must get exactly that many frames at a time; a size of 0
    // means any number will do, and 4096 is used.
    const size_t chunk = audio_->frame_size > 0 ? size_t(audio_->frame_size) : 4096;
    size_t used = 0;
    // With a chunk of 1024 and 2500 frames pending, two chunks are encoded and 452 frames wait for
    // the next call or for Close.
    while (pending_.size() - used >= chunk * 2) {
      if (!EncodeSound(pending_.data() + used, chunk)) return false;
      used += chunk * 2;
    }
    // Erased once after the loop, so the remainder is moved only once.
    pending_.erase(pending_.begin(), pending_.begin() + ptrdiff_t(used));
    return true;
  }

  bool Close(std::string* error) override {
    if (out_ && headerWritten_ && error_.empty()) {
      if (!pending_.empty()) {
        // The last piece, filled out with silence where the codec needs whole frames.
        const size_t have = pending_.size() / 2;
        // Codecs with either capability take a short last frame as it is. For the others 452
        // frames with a frame size of 1024 are filled out with 572 of silence, which makes the
        // sound that much longer.
        const bool small = audio_->codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
        const size_t frames = small || audio_->frame_size <= 0 ? have : size_t(audio_->frame_size);
        pending_.resize(frames * 2, 0);
        EncodeSound(pending_.data(), frames);
        pending_.clear();
      }
      // A null frame tells the encoder that no more input comes; Encode then collects the packets
      // it was holding back. Both encoders have to be drained before the trailer.
      if (error_.empty()) Encode(video_, videoStream_, nullptr);
      if (error_.empty()) Encode(audio_, audioStream_, nullptr);
      // Written even where draining failed; the earlier error is still the one reported.
      const int r = av_write_trailer(out_);
      if (r < 0 && error_.empty()) error_ = "cannot finish the recording: " + AvError(r);
    }
    if (out_ && out_->pb) {
      // Buffered output can fail after the call that produced it, and the I/O context remembers
      // that. It is read here because closing frees the context.
      if (out_->pb->error < 0 && error_.empty()) error_ = "cannot write the recording: " + AvError(out_->pb->error);
      avio_closep(&out_->pb);
    }
    // Leaves out_ null, so a second Close skips the steps above and gives the same result again.
    Release();
    if (!error_.empty() && error) *error = error_;
    return error_.empty();
  }

 private:
  // For failures inside Open: the reason goes to the caller and everything built so far is
  // released. Fail, below, serves the calls after Open and releases nothing, leaving that to Close
  // or the destructor.
  bool Failed(const std::string& why, std::string* error) {
    if (error) *error = why;
    Release();
    return false;
  }
  bool Fail(const std::string& why) {
    // Keeps the first reason, since later failures tend to follow from it.
    if (error_.empty()) error_ = why;
    return false;
  }

  bool OpenVideo(bool lossless, std::string* error) {
    const AVCodec* codec = avcodec_find_encoder(lossless ? AV_CODEC_ID_FFV1 : AV_CODEC_ID_H264);
    if (!codec && !lossless) codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!codec) return Failed("this FFmpeg has no video encoder for the recording", error);
    videoStream_ = avformat_new_stream(out_, nullptr);
    video_ = avcodec_alloc_context3(codec);
    if (!videoStream_ || !video_) return Failed("out of memory", error);
    video_->width = format_.width;
    video_->height = format_.height;
    // The time base is the rate turned over, so one tick is one picture; 60000/1001 pictures a
    // second gives ticks of 1001/60000 s.
    video_->time_base = AVRational{int(format_.rateDen), int(format_.rateNum)};
    video_->framerate = AVRational{int(format_.rateNum), int(format_.rateDen)};
    video_->sample_aspect_ratio = AVRational{1, 1};
    video_->thread_count = 0;  // as many as the machine has
    if (lossless) {
      video_->pix_fmt = AV_PIX_FMT_0RGB32;
      video_->level = 3;  // slices, so the threads share a frame
      av_opt_set_int(video_->priv_data, "slices", 16, 0);
      av_opt_set_int(video_->priv_data, "slicecrc", 1, 0);
    } else {
      video_->pix_fmt = AV_PIX_FMT_YUV420P;
      // These tags have to agree with the BT.601 studio range that ToYuv420 produces, or players
      // would show the colours shifted.
      video_->colorspace = AVCOL_SPC_SMPTE170M;
      video_->color_primaries = AVCOL_PRI_SMPTE170M;
      video_->color_trc = AVCOL_TRC_SMPTE170M;
      video_->color_range = AVCOL_RANGE_MPEG;
      // A key frame at least about every two seconds, for seeking: 60/1 gives 120 pictures, and
      // 60000/1001 gives 59 * 2 = 118 through the integer division.
      video_->gop_size = int(std::clamp<int64_t>(format_.rateNum / std::max<int64_t>(format_.rateDen, 1) * 2, 1, 600));
      if (codec->id == AV_CODEC_ID_H264) {
        av_opt_set(video_->priv_data, "preset", "veryfast", 0);
        av_opt_set(video_->priv_data, "crf", "18", 0);
      } else {
        // MPEG-4 part 2 is run at a fixed quantiser of 3, which FFmpeg expects in its lambda
        // units.
        video_->flags |= AV_CODEC_FLAG_QSCALE;
        video_->global_quality = FF_QP2LAMBDA * 3;
      }
    }
    // Such containers keep the codec's headers in the file header and not in the packets. The flag
    // has to be set before avcodec_open2, which is where the encoder makes them.
    if (out_->oformat->flags & AVFMT_GLOBALHEADER) video_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int r = avcodec_open2(video_, codec, nullptr);
    if (r < 0) return Failed(std::string("cannot start the ") + codec->name + " encoder: " + AvError(r), error);
    // Done after opening, as it also copies the headers the encoder has just made.
    r = avcodec_parameters_from_context(videoStream_->codecpar, video_);
    if (r < 0) return Failed("cannot set up the video stream: " + AvError(r), error);
    // Only a proposal: the muxer may choose another time base when the header is written, so
    // Encode converts every timestamp.
    videoStream_->time_base = video_->time_base;
    videoStream_->avg_frame_rate = video_->framerate;
    picture_ = av_frame_alloc();
    if (!picture_) return Failed("out of memory", error);
    picture_->format = video_->pix_fmt;
    picture_->width = video_->width;
    picture_->height = video_->height;
    if (av_frame_get_buffer(picture_, 0) < 0) return Failed("out of memory", error);
    return true;
  }

  bool OpenAudio(bool lossless, std::string* error) {
    const AVCodec* codec = avcodec_find_encoder(lossless ? AV_CODEC_ID_FLAC : AV_CODEC_ID_AAC);
    if (!codec) return Failed("this FFmpeg has no audio encoder for the recording", error);
    audioStream_ = avformat_new_stream(out_, nullptr);
    audio_ = avcodec_alloc_context3(codec);
    if (!audioStream_ || !audio_) return Failed("out of memory", error);
    audio_->sample_rate = format_.audioRate;
    // FLAC gets interleaved 16-bit samples and AAC one plane of floats per channel. EncodeSound
    // fills just these two layouts, so another format here needs a change there.
    audio_->sample_fmt = lossless ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&audio_->ch_layout, 2);
    audio_->time_base = AVRational{1, format_.audioRate};
    if (!lossless) audio_->bit_rate = 192000;
    if (out_->oformat->flags & AVFMT_GLOBALHEADER) audio_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int r = avcodec_open2(audio_, codec, nullptr);
    if (r < 0) return Failed(std::string("cannot start the ") + codec->name + " encoder: " + AvError(r), error);
    r = avcodec_parameters_from_context(audioStream_->codecpar, audio_);
    if (r < 0) return Failed("cannot set up the sound stream: " + AvError(r), error);
    audioStream_->time_base = audio_->time_base;
    sound_ = av_frame_alloc();
    // Encode uses this one packet for the video stream as well, so nothing can be encoded until
    // OpenAudio has succeeded.
    packet_ = av_packet_alloc();
    if (!sound_ || !packet_) return Failed("out of memory", error);
    return true;
  }

  // BT.601 studio range; chroma from the four pixels it stands for.
  void ToYuv420(const uint32_t* px) {
    const int w = format_.width, h = format_.height;
    for (int y = 0; y < h; ++y) {
      uint8_t* dy = picture_->data[0] + size_t(y) * size_t(picture_->linesize[0]);
      const uint32_t* row = px + size_t(y) * size_t(w);
      for (int x = 0; x < w; ++x) dy[x] = yuv::Y(row[x]);
    }
    // Chroma has half the width and height, and only whole 2x2 blocks are visited, so the size has
    // to be even. RecordPlanFromEnvironment refuses odd sizes.
    for (int y = 0; y < h / 2; ++y) {
      uint8_t* du = picture_->data[1] + size_t(y) * size_t(picture_->linesize[1]);
      uint8_t* dv = picture_->data[2] + size_t(y) * size_t(picture_->linesize[2]);
      const uint32_t* a = px + size_t(2 * y) * size_t(w);
      const uint32_t* b = a + w;
      for (int x = 0; x < w / 2; ++x) {
        int r = 0, g = 0, bl = 0;
        // The four pixels are added up and not averaged here, so no precision is lost before the
        // conversion; each sum is at most 4 * 255 = 1020.
        for (const uint32_t p : {a[2 * x], a[2 * x + 1], b[2 * x], b[2 * x + 1]}) {
          r += int(p >> 16 & 0xFF);
          g += int(p >> 8 & 0xFF);
          bl += int(p & 0xFF);
        }
        du[x] = yuv::Cb(r, g, bl, 2);
        dv[x] = yuv::Cr(r, g, bl, 2);
      }
    }
  }

  bool EncodeSound(const int16_t* stereo, size_t frames) {
    // Drops this side's reference to the last buffer, which the encoder may still be using, and
    // resets the frame's fields; that is why they are all set again before a new buffer is asked
    // for.
    av_frame_unref(sound_);
    sound_->format = audio_->sample_fmt;
    sound_->sample_rate = audio_->sample_rate;
    sound_->nb_samples = int(frames);
    if (av_channel_layout_copy(&sound_->ch_layout, &audio_->ch_layout) < 0 || av_frame_get_buffer(sound_, 0) < 0)
      return Fail("out of memory");
    if (audio_->sample_fmt == AV_SAMPLE_FMT_S16) {
      // One stereo frame is two 16-bit samples, 4 bytes.
      std::memcpy(sound_->data[0], stereo, frames * 4);
    } else {
      float* left = reinterpret_cast<float*>(sound_->data[0]);
      float* right = reinterpret_cast<float*>(sound_->data[1]);
      for (size_t i = 0; i < frames; ++i) {
        // Maps 16 bits to the range from -1.0 up to just below 1.0: -32768 becomes -1.0 and 16384
        // becomes 0.5.
        left[i] = float(stereo[i * 2]) / 32768.0f;
        right[i] = float(stereo[i * 2 + 1]) / 32768.0f;
      }
    }
    // Counted in stereo frames, which are the ticks of the audio time base.
    sound_->pts = soundFrames_;
    soundFrames_ += int64_t(frames);
    return Encode(audio_, audioStream_, sound_);
  }

  // Sends one frame, or null to drain, and writes every packet the encoder has ready. One frame
  // may yield no packet or several, so packets are not matched to frames.
  bool Encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
    int r = avcodec_send_frame(codec, frame);
    if (r < 0 && r != AVERROR_EOF) return Fail(std::string("cannot encode the recording: ") + AvError(r));
    for (;;) {
      r = avcodec_receive_packet(codec, packet_);
      // Neither is an error: EAGAIN means the encoder wants more input, EOF that it is fully
      // drained.
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) return Fail(std::string("cannot encode the recording: ") + AvError(r));
      // From the encoder's ticks to the stream's: with 1/60 and 1/1000, tick 3 becomes 50.
      av_packet_rescale_ts(packet_, codec->time_base, stream->time_base);
      packet_->stream_index = stream->index;
      // The muxer orders packets of both streams by time and takes over the packet's reference,
      // leaving packet_ blank for the next round.
      r = av_interleaved_write_frame(out_, packet_);
      if (r < 0) return Fail("cannot write the recording: " + AvError(r));
    }
  }

  // Works on a half-built object and may run more than once, since FFmpeg's free functions accept
  // null and set the pointers to null. The streams belong to out_ and go with it.
  void Release() {
    avcodec_free_context(&video_);
    avcodec_free_context(&audio_);
    av_frame_free(&picture_);
    av_frame_free(&sound_);
    av_packet_free(&packet_);
    if (out_) {
      if (out_->pb) avio_closep(&out_->pb);
      avformat_free_context(out_);
      out_ = nullptr;
    }
  }

  VideoFormat format_;
  AVFormatContext* out_ = nullptr;
  AVCodecContext* video_ = nullptr;
  AVCodecContext* audio_ = nullptr;
  AVStream* videoStream_ = nullptr;
  AVStream* audioStream_ = nullptr;
  AVFrame* picture_ = nullptr;
  AVFrame* sound_ = nullptr;
  AVPacket* packet_ = nullptr;
  bool headerWritten_ = false;
  int64_t pictures_ = 0, soundFrames_ = 0;
  // Interleaved samples that do not yet fill a chunk for the encoder.
  std::vector<int16_t> pending_;
  std::string error_;
};

}  // namespace

}  // namespace host

// The module's one entry: a file of the kind asked for, or null with the
// reason in `error`.
extern "C" __attribute__((visibility("default"))) host::VideoFile* QbOpenEncodedVideo(
    const char* path, const host::VideoFormat* format, int lossless, char* error, size_t errorSize) {
  av_log_set_level(AV_LOG_QUIET);  // failures are reported by what they return
  auto file = std::make_unique<host::EncodedFile>();
  std::string why;
  if (!file->Open(path, *format, lossless != 0, &why)) {
    std::snprintf(error, errorSize, "%s", why.c_str());
    return nullptr;
  }
  // The caller now owns the file and destroys it through VideoFile's virtual destructor.
  return file.release();
}
