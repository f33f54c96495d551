/*
 * Records the PC's monitor and sound to a video file at a constant frame rate. The taps set by
 * Attach run OnFrame and OnSound, which decide what belongs in the recording and queue it; a
 * worker thread composes, scales and encodes the items in order. The mutex guards the queue, the
 * spare display states and the failure state, while the timing fields are used only on the tapping
 * side. Start comes first, then Attach, and Finish ends the recording and closes the file.
 */
#include "host/recording/recorder.h"

#include <cstdio>
#include <cstdlib>

#include "pc/devices/audio.h"
#include "pc/machine/machine.h"

namespace host {

namespace {

// Pictures waiting for the encoder before the program waits for it.
constexpr int kMaxQueuedPictures = 8;
constexpr int kMinWidth = 160, kMinHeight = 120, kMaxWidth = 3840, kMaxHeight = 2880;

std::string Getenv(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

bool RecordPlanFromEnvironment(RecordPlan& plan, bool& wanted, std::string* error) {
  plan.path = Getenv("QB_RECORD");
  wanted = !plan.path.empty();
  // Having no recording to make is a success, told apart by `wanted`.
  if (!wanted) return true;
  if (!KnownVideoName(plan.path, error)) return false;
  if (const std::string size = Getenv("QB_RECORD_SIZE"); !size.empty()) {
    int w = 0, h = 0;
    char extra = 0;
    // The trailing %c catches text after the size: "640x480" converts two items and passes,
    // "640x480p" converts three and is refused.
    if (std::sscanf(size.c_str(), "%dx%d%c", &w, &h, &extra) != 2 || w < kMinWidth || h < kMinHeight ||
        w > kMaxWidth || h > kMaxHeight || w % 2 || h % 2) {
      if (error)
        *error = "QB_RECORD_SIZE is WIDTHxHEIGHT, even numbers from 160x120 to 3840x2880, not \"" + size + "\"";
      return false;
    }
    plan.width = w;
    plan.height = h;
  }
  return true;
}

std::unique_ptr<Recorder> Recorder::Start(const RecordPlan& plan, std::string* error) {
  VideoFormat format;
  format.width = plan.width;
  format.height = plan.height;
  format.rateNum = plan.rateNum;
  format.rateDen = plan.rateDen;
  format.audioRate = pc::Audio::kRate;
  std::unique_ptr<VideoFile> file = OpenVideoFile(plan.path, format, error);
  if (!file) return nullptr;
  return std::unique_ptr<Recorder>(new Recorder(plan, std::move(file)));
}

Recorder::Recorder(const RecordPlan& plan, std::unique_ptr<VideoFile> file)
    : plan_(plan), file_(std::move(file)), latest_(std::make_unique<pc::DisplayState>()) {
  worker_ = std::thread(&Recorder::Work, this);
}

Recorder::~Recorder() {
  // After Finish the thread is already joined and there is nothing left to do.
  if (worker_.joinable()) {
    Push(Item{Item::End, nullptr, {}});
    worker_.join();
  }
}

void Recorder::Attach(pc::Machine& machine) {
  machine.monitorTap = [this](const pc::DisplayState& s, pc::Nanos at) { OnFrame(s, at); };
  machine.audio.tap = [this](int64_t first, const int16_t* stereo, size_t frames) { OnSound(first, stereo, frames); };
}

// Frame j of the recording shows the picture on show at this instant.
pc::Nanos Recorder::Instant(int64_t j) const {
  // Computed from the frame number each time and not added up, so rounding does not build into
  // drift. At 60/1, frame 90 is at 1.5 s.
  const pc::Nanos offset = pc::ScaleTime(j, plan_.rateDen * pc::kSecond, plan_.rateNum);
  if (plan_.displayRefreshes) return offset;
  // Half a frame into each of the monitor's frames: clear of the instants
  // at which they change.
  return firstShown_ + pc::ScaleTime(1, plan_.rateDen * pc::kSecond, 2 * plan_.rateNum) + offset;
}

void Recorder::OnFrame(const pc::DisplayState& state, pc::Nanos at) {
  if (!started_) {
    started_ = true;
    firstShown_ = at;
    next_ = 0;
    // These instants count from the PC's time zero, so those up to the first picture are passed
    // over: with a first picture at 25 ms and a rate of 60/1, next_ becomes 2, at 33.3 ms.
    if (plan_.displayRefreshes)
      while (Instant(next_) <= at) ++next_;
    // The sound starts with the first frame of the recording.
    const pc::Nanos origin = plan_.displayRefreshes ? Instant(next_) : at;
    // The same origin as a sample number, against which OnSound trims.
    soundFrom_ = pc::ScaleTime(origin, pc::Audio::kRate, pc::kSecond);
  } else {
    // The old picture was on show until now, so the frames due before `at` have to be queued
    // before latest_ is replaced.
    EmitUpTo(at);
    if (pc::SamePicture(state, *latest_)) return;  // encoded once, repeated
  }
  *latest_ = state;
  latestSent_ = false;
}

void Recorder::EmitUpTo(pc::Nanos t) {
  // A frame due exactly at t is left for the next call, so it shows the picture that starts at t.
  while (Instant(next_) < t) {
    Item item;
    // A picture already queued is not copied again; the worker encodes its last scaled result once
    // more.
    if (latestSent_) {
      item.kind = Item::Repeat;
    } else {
      item.kind = Item::Picture;
      {
        std::lock_guard lock(mutex_);
        // Display states come back from the worker after use, which saves an allocation for each
        // new picture.
        if (!spare_.empty()) {
          item.state = std::move(spare_.back());
          spare_.pop_back();
        }
      }
      if (!item.state) item.state = std::make_unique<pc::DisplayState>();
      *item.state = *latest_;
      latestSent_ = true;
    }
    Push(std::move(item));
    ++next_;
    ++framesQueued_;
  }
}

void Recorder::OnSound(int64_t first, const int16_t* stereo, size_t frames) {
  if (!started_) return;
  const int64_t end = first + int64_t(frames);
  if (end <= soundFrom_) return;
  // Cuts off what came before the recording's start: with soundFrom_ at 1000, a block of 256
  // frames from 900 loses 100 and keeps 156.
  const int64_t skip = std::max<int64_t>(0, soundFrom_ - first);
  Item item;
  item.kind = Item::Sound;
  item.sound.assign(stereo + skip * 2, stereo + frames * 2);
  Push(std::move(item));
}

void Recorder::Push(Item item) {
  std::unique_lock lock(mutex_);
  if (failed_ && item.kind != Item::End) return;
  if (item.kind == Item::Picture || item.kind == Item::Repeat) {
    // Holds the PC's side back while the encoder is behind, so memory stays bounded. Sound does
    // not count and never waits.
    changed_.wait(lock, [&] { return picturesQueued_ < kMaxQueuedPictures || failed_; });
    ++picturesQueued_;
  }
  queue_.push_back(std::move(item));
  changed_.notify_all();
}

void Recorder::Work() {
  for (;;) {
    Item item;
    {
      // The lock is held only to take the item out, so new ones can be queued during the slow
      // encoding.
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return !queue_.empty(); });
      item = std::move(queue_.front());
      queue_.pop_front();
    }
    if (item.kind == Item::End) return;
    bool ok = true;
    if (item.kind == Item::Sound) {
      ok = file_->Sound(item.sound.data(), item.sound.size() / 2);
    } else {
      if (item.kind == Item::Picture) {
        pc::ComposeFrame(*item.state, frame_);
        scaler_.Scale(frame_, plan_.width, plan_.height, FourByThree(plan_.width, plan_.height), picture_);
      } else if (picture_.empty()) {
        picture_.assign(size_t(plan_.width) * size_t(plan_.height), 0);
      }
      ok = file_->Picture(picture_.data());
    }
    std::lock_guard lock(mutex_);
    // Lowered only after encoding, so the picture in work counts towards the limit too.
    if (item.kind == Item::Picture || item.kind == Item::Repeat) --picturesQueued_;
    if (item.state) spare_.push_back(std::move(item.state));
    if (!ok && !failed_) {
      failed_ = true;
      std::string why;
      file_->Close(&why);
      error_ = why.empty() ? "the recording could not be written" : why;
      queue_.clear();
      picturesQueued_ = 0;
    }
    changed_.notify_all();
  }
}

bool Recorder::Finish(pc::Machine& machine, std::string* error) {
  // Renders the sound still due up to now. The taps must still be set here, for this sound reaches
  // the queue through them.
  machine.audio.RenderTo(machine.Now());
  if (started_) EmitUpTo(machine.Now());
  // The taps go before the End item, so that nothing is queued behind it.
  machine.monitorTap = nullptr;
  machine.audio.tap = nullptr;
  Push(Item{Item::End, nullptr, {}});
  worker_.join();
  // With the worker joined, its results can be read without the lock.
  std::string why = error_;
  // After a failure the worker has already closed the file and kept the reason, so Close is called
  // only where none occurred.
  const bool ok = !failed_ && file_->Close(&why);
  if (!ok && error) *error = why;
  return ok;
}

}  // namespace host
