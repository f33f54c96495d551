/*
 * Carries display states, keys, refresh times and sound between the program's thread and the front
 * end's. Everything but the sound sits under mutex_ or in atomic flags, and the waits share one
 * condition variable, so each waiter tests its own predicate after a notify_all. Samples bypass
 * that lock through the ring's two atomic counters. A front end sleeping elsewhere is reached
 * through the waker, which has a mutex of its own.
 */
#include "pc/hostlink/host_link.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace pc {

AudioRing::AudioRing(size_t frames) : data_(frames * 2), capacity_(frames) {}

size_t AudioRing::Available() const {
  return head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_acquire);
}

size_t AudioRing::Write(const int16_t* stereo, size_t frames) {
  const size_t head = head_.load(std::memory_order_relaxed);
  const size_t tail = tail_.load(std::memory_order_acquire);
  // Both counters run on and are reduced modulo capacity_ only for indexing, so a full ring
  // differs from an empty one. With capacity 32768, head 32770 and tail 5, room is 3: a write of
  // 10 frames stores 3, from slot 2.
  const size_t room = capacity_ - (head - tail);
  frames = std::min(frames, room);
  for (size_t i = 0; i < frames; ++i) {
    const size_t at = ((head + i) % capacity_) * 2;
    data_[at] = stereo[i * 2];
    data_[at + 1] = stereo[i * 2 + 1];
  }
  // Stored after the samples, so a reader that acquires this head sees them too.
  head_.store(head + frames, std::memory_order_release);
  return frames;
}

size_t AudioRing::Read(int16_t* stereo, size_t frames) {
  const size_t tail = tail_.load(std::memory_order_relaxed);
  const size_t head = head_.load(std::memory_order_acquire);
  const size_t have = std::min(frames, head - tail);
  for (size_t i = 0; i < have; ++i) {
    const size_t at = ((tail + i) % capacity_) * 2;
    stereo[i * 2] = data_[at];
    stereo[i * 2 + 1] = data_[at + 1];
  }
  std::memset(stereo + have * 2, 0, (frames - have) * 2 * sizeof(int16_t));
  tail_.store(tail + have, std::memory_order_release);
  return have;
}

void HostLink::Activate() {
  if (activated_.exchange(true)) return;
  // The flag is set before this lock is taken: a waiter has either seen it or is already waiting,
  // so the notification cannot fall between its test and its sleep.
  std::lock_guard lock(mutex_);
  changed_.notify_all();
}

void HostLink::Publish(const DisplayState& state) {
  bool news;
  {
    std::lock_guard lock(mutex_);
    // A frame that shows what the last one showed is kept (its frame count
    // carries the blinking) but wakes nobody: a quiet screen costs the
    // front end nothing.
    news = sequence_ == 0 || !SamePicture(state, *latest_);
    *latest_ = state;
    // Advances for a quiet frame too, so LatestState still delivers its newer frame count.
    ++sequence_;
    if (news) changed_.notify_all();
  }
  // Runs after mutex_ is released, so the waker may call methods that lock it.
  if (news) Wake();
}

void HostLink::SetWaker(void (*wake)(void*), void* context) {
  std::lock_guard lock(wakeMutex_);
  wake_ = wake;
  wakeContext_ = context;
}

void HostLink::Wake() {
  // Held through the call: once SetWaker returns, no call with the old context is running. A waker
  // that calls SetWaker or Wake itself would deadlock.
  std::lock_guard lock(wakeMutex_);
  if (wake_) wake_(wakeContext_);
}

bool HostLink::TakeKeys(std::vector<KeyCode>& out, size_t room) {
  std::lock_guard lock(mutex_);
  const size_t n = std::min(room, keys_.size());
  if (n == 0) return false;
  out.insert(out.end(), keys_.begin(), keys_.begin() + std::ptrdiff_t(n));
  keys_.erase(keys_.begin(), keys_.begin() + std::ptrdiff_t(n));
  return true;
}

size_t HostLink::QueuedKeys() const {
  std::lock_guard lock(mutex_);
  return keys_.size();
}

void HostLink::ReportRefresh(int64_t steadyNanos) {
  std::lock_guard lock(mutex_);
  if (refreshes_.size() < 64) refreshes_.push_back(steadyNanos);
}

bool HostLink::TakeRefreshes(std::vector<int64_t>& out) {
  std::lock_guard lock(mutex_);
  if (refreshes_.empty()) return false;
  out.insert(out.end(), refreshes_.begin(), refreshes_.end());
  refreshes_.clear();
  return true;
}

void HostLink::SetSleeper(void (*sleep)(void*, int64_t, bool), void* context) {
  sleep_ = sleep;
  sleepContext_ = context;
}

void HostLink::SleepUnlessQuit(int64_t nanos) {
  if (sleep_) return sleep_(sleepContext_, nanos, false);
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, std::chrono::nanoseconds(nanos), [&] { return quit_.load(); });
}

void HostLink::SleepUntilInput(int64_t nanos) {
  if (sleep_) return sleep_(sleepContext_, nanos, true);
  std::unique_lock lock(mutex_);
  // Keys left queued, as when TakeKeys had too little room, end this sleep at once.
  changed_.wait_for(lock, std::chrono::nanoseconds(nanos), [&] { return quit_.load() || !keys_.empty(); });
}

void HostLink::ProgramFinished() {
  finished_ = true;
  {
    std::lock_guard lock(mutex_);
    changed_.notify_all();
  }
  Wake();
}

bool HostLink::WaitForActivation() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return activated_.load() || finished_.load(); });
  return activated_.load();
}

bool HostLink::LatestState(DisplayState& out, uint64_t& seen) {
  std::lock_guard lock(mutex_);
  if (sequence_ == seen) return false;
  out = *latest_;
  seen = sequence_;
  return true;
}

void HostLink::PushKey(KeyCode key) {
  std::lock_guard lock(mutex_);
  if (keys_.size() >= kMaxQueuedKeys) return;
  keys_.push_back(key);
  changed_.notify_all();  // a program waiting for a key
}

void HostLink::RequestQuit() {
  quit_ = true;
  std::lock_guard lock(mutex_);
  changed_.notify_all();
}

bool HostLink::WaitForChange(uint64_t seen, int timeoutMs) {
  std::unique_lock lock(mutex_);
  const auto ready = [&] { return sequence_ != seen || finished_.load() || quit_.load(); };
  if (timeoutMs < 0) {
    changed_.wait(lock, ready);
    return true;
  }
  // False only when the time ran out with nothing to report; true may also mean finished or quit,
  // with no new state to take.
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
}

}  // namespace pc
