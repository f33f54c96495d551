// Records what the monitor shows (QB_RECORD=FILE), with the sound: either
// every frame at the monitor's own rate, or what a display refreshing at
// another rate shows at each of its refreshes. Frames are taken on the
// program's thread as the monitor shows them (in virtual time as fast as the
// PC runs) and encoded on a thread of the recorder's own.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/core/frame_scaler.h"
#include "host/recording/video_file.h"
#include "pc/devices/clock.h"
#include "pc/hostlink/display.h"

namespace pc {
class Machine;
}

namespace host {

struct RecordPlan {
  std::string path;
  int width = 1280, height = 960;  // every mode is scaled into this, 4:3 in the middle
  // The recording's frames a second, as a fraction.
  int64_t rateNum = 70, rateDen = 1;
  // False: the rate is the monitor's own and every frame it shows is one
  // frame of the recording. True: the frames are what a display refreshing
  // at that rate shows at each refresh, j / rate seconds after power-on: the
  // newest frame the monitor had begun to show by then.
  bool displayRefreshes = false;
};

// QB_RECORD and QB_RECORD_SIZE=WxH; false with the reason when they are wrong.
bool RecordPlanFromEnvironment(RecordPlan& plan, bool& wanted, std::string* error);

class Recorder {
 public:
  // Creates the file; null with the reason when it cannot be written.
  static std::unique_ptr<Recorder> Start(const RecordPlan& plan, std::string* error);
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Takes the machine's monitor frames and sound from now on (they arrive on
  // the program's thread).
  void Attach(pc::Machine& machine);
  // Ends the recording at the machine's present time and closes the file;
  // false with the reason when anything could not be written.
  bool Finish(pc::Machine& machine, std::string* error);

  int64_t Frames() const { return framesQueued_; }

 private:
  explicit Recorder(const RecordPlan& plan, std::unique_ptr<VideoFile> file);
  void OnFrame(const pc::DisplayState& state, pc::Nanos at);
  void OnSound(int64_t first, const int16_t* stereo, size_t frames);
  pc::Nanos Instant(int64_t j) const;
  void EmitUpTo(pc::Nanos t);  // every recording frame due before t
  void Work();

  struct Item {
    enum Kind { Picture, Repeat, Sound, End } kind = Picture;
    std::unique_ptr<pc::DisplayState> state;
    std::vector<int16_t> sound;
  };
  void Push(Item item);

  RecordPlan plan_;
  std::unique_ptr<VideoFile> file_;

  // Program thread.
  bool started_ = false;
  pc::Nanos firstShown_ = 0;        // when the first frame was shown
  int64_t next_ = 0;                // the next recording frame to take
  int64_t soundFrom_ = 0;           // first stream frame of the recording's sound
  std::unique_ptr<pc::DisplayState> latest_;
  bool latestSent_ = false;
  int64_t framesQueued_ = 0;

  // Shared with the worker.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Item> queue_;
  int picturesQueued_ = 0;
  std::vector<std::unique_ptr<pc::DisplayState>> spare_;
  bool failed_ = false;
  std::string error_;
  std::thread worker_;

  // Worker thread.
  FrameScaler scaler_;
  pc::Frame frame_;
  std::vector<uint32_t> picture_;
};

}  // namespace host
