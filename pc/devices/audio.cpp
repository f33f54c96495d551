#include "pc/devices/audio.h"

#include <algorithm>

#include "pc/hostlink/host_link.h"

namespace pc {

void Audio::Attach(AudioSource* source) {
  if (std::find(sources_.begin(), sources_.end(), source) == sources_.end()) sources_.push_back(source);
}

void Audio::Detach(AudioSource* source) { std::erase(sources_, source); }

void Audio::StartCapture() {
  capturing_ = true;
  captured_.clear();
}

void Audio::RenderTo(Nanos t) {
  const int64_t target = ScaleTime(t, kRate, kSecond);
  if (target <= rendered_) return;
  if (!HasSink()) {  // nobody listens: keep time, skip the work
    rendered_ = target;
    return;
  }
  constexpr int64_t kChunk = 4096;
  while (rendered_ < target) {
    const size_t n = size_t(std::min(kChunk, target - rendered_));
    mix_.assign(n * 2, 0);
    const Nanos start = ScaleTime(rendered_, kSecond, kRate);
    for (AudioSource* s : sources_) s->Render(mix_.data(), n, start, kRate);
    out_.resize(n * 2);
    for (size_t i = 0; i < n * 2; ++i) out_[i] = int16_t(std::clamp(mix_[i], -32768, 32767));
    if (capturing_) captured_.insert(captured_.end(), out_.begin(), out_.end());
    if (ring_) ring_->Write(out_.data(), n);
    if (tap) tap(rendered_, out_.data(), n);
    rendered_ += int64_t(n);
  }
}

}  // namespace pc
