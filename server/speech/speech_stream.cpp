/*
 * Cuts incoming samples into fixed-size frames and runs each through the voice-activity detector.
 * The detector's verdict decides whether the frame joins the preroll, opens a recogniser stream,
 * feeds the open stream, or ends it. Events gather per call and return in order. With
 * finish_early_if set, a short pause may finish the stream early. The utterance's samples are
 * kept, so a fresh stream can hear them again if speech resumes.
 */
#include "speech/speech_stream.h"

#include <algorithm>
#include <utility>

namespace quillbay::server::speech {

SpeechStream::SpeechStream(Recognizer& recognizer, std::string language, SpeechStreamConfig config)
    : recognizer_(recognizer), language_(std::move(language)), config_(config), vad_(config.vad) {}

std::vector<SpeechEvent> SpeechStream::accept(std::span<const std::int16_t> samples) {
  std::vector<SpeechEvent> events;
  const auto frame_size = static_cast<std::size_t>(config_.vad.frame_samples);
  while (!samples.empty()) {
    // Takes only what completes the current frame, so chunks of any size, even ones not a whole
    // frame, fill frames one by one.
    const std::size_t take = std::min(frame_size - pending_.size(), samples.size());
    pending_.insert(pending_.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(take));
    samples = samples.subspan(take);
    samples_seen_ += take;
    if (pending_.size() == frame_size) {
      process_frame(pending_, events);
      pending_.clear();
    }
  }
  return events;
}

std::vector<SpeechEvent> SpeechStream::flush() {
  std::vector<SpeechEvent> events;
  // The leftover part-frame skips the detector; it is fed only while a stream is open and has not
  // finished early.
  if (utterance_ && !early_text_ && !pending_.empty()) utterance_->accept(pending_);
  pending_.clear();
  // A failed open is also ended here so its flag clears; vad_ is rebuilt so the next accept starts
  // fresh.
  if (utterance_ || utterance_failed_) end_utterance(events);
  vad_ = VoiceActivityDetector(config_.vad);
  return events;
}

void SpeechStream::process_frame(std::span<const std::int16_t> frame,
                                 std::vector<SpeechEvent>& events) {
  switch (vad_.process(frame)) {
    case VadEvent::kSilence:
      preroll_.emplace_back(frame.begin(), frame.end());
      // The preroll holds at most preroll_frames frames, dropping the oldest, so an onset brings
      // only the latest lead-in.
      if (preroll_.size() > static_cast<std::size_t>(config_.preroll_frames)) preroll_.pop_front();
      return;
    case VadEvent::kSpeechStart:
      preroll_.emplace_back(frame.begin(), frame.end());
      begin_utterance(events);
      return;
    case VadEvent::kSpeech:
      // If speech returns after an early finish held a result, the pause was not the end, and the
      // utterance is heard again.
      if (early_text_ && vad_.pause_frames() == 0) resume_after_early_finish(events);
      if (config_.finish_early_if) utterance_samples_.insert(utterance_samples_.end(), frame.begin(), frame.end());
      if (utterance_ && !early_text_) utterance_->accept(frame);
      // Tested for equality, so the early finish is tried only at the frame where the pause count
      // equals early_finish_frames.
      if (vad_.pause_frames() == config_.early_finish_frames) maybe_finish_early();
      break;
    case VadEvent::kSpeechEnd:
      if (utterance_ && !early_text_) utterance_->accept(frame);
      end_utterance(events);
      return;
  }
  // Only speech frames get here; the count starts at the preroll size, so the lead-in counts
  // toward max_utterance_frames.
  ++utterance_frames_;
  if (utterance_frames_ >= config_.max_utterance_frames) {
    // Cut here and go on listening: the rest of the monologue is a new utterance.
    end_utterance(events);
    begin_utterance(events);
    return;
  }
  if (utterance_ && !early_text_ && utterance_frames_ % config_.partial_every_frames == 0) {
    std::string partial = utterance_->partial();
    if (!partial.empty() && partial != last_partial_) {
      last_partial_ = partial;
      events.push_back({SpeechEvent::Kind::kPartial, std::move(partial), samples_seen_});
    }
  }
}

void SpeechStream::begin_utterance(std::vector<SpeechEvent>& events) {
  utterance_frames_ = static_cast<int>(preroll_.size());
  last_partial_.clear();
  auto opened = recognizer_.open(language_);
  if (!opened) {
    utterance_failed_ = true;
    events.push_back({SpeechEvent::Kind::kFailed, opened.error(), samples_seen_});
    preroll_.clear();
    return;
  }
  utterance_ = std::move(*opened);
  for (const auto& frame : preroll_) {
    utterance_->accept(frame);
    if (config_.finish_early_if) utterance_samples_.insert(utterance_samples_.end(), frame.begin(), frame.end());
  }
  preroll_.clear();
}

void SpeechStream::maybe_finish_early() {
  if (!utterance_ || early_text_ || !config_.finish_early_if) return;
  // Once finished early, frames stop feeding the stream until speech resumes or the utterance
  // ends.
  if (config_.finish_early_if(utterance_->partial())) early_text_ = utterance_->finish();
}

// The pause was not the end: recognise the utterance again from its start, as one.
void SpeechStream::resume_after_early_finish(std::vector<SpeechEvent>& events) {
  early_text_.reset();
  utterance_.reset();  // its decoder, now tuned to this voice, is the one reopened
  auto opened = recognizer_.open(language_);
  if (!opened) {
    utterance_failed_ = true;
    events.push_back({SpeechEvent::Kind::kFailed, opened.error(), samples_seen_});
    return;
  }
  utterance_ = std::move(*opened);
  utterance_->accept(utterance_samples_);
}

void SpeechStream::end_utterance(std::vector<SpeechEvent>& events) {
  utterance_failed_ = false;
  utterance_frames_ = 0;
  utterance_samples_.clear();
  if (!utterance_) return;
  auto text = early_text_ ? std::move(*early_text_) : utterance_->finish();
  early_text_.reset();
  utterance_.reset();
  if (!text) {
    events.push_back({SpeechEvent::Kind::kFailed, text.error(), samples_seen_});
  } else if (!text->empty()) {
    events.push_back({SpeechEvent::Kind::kUtterance, std::move(*text), samples_seen_});
  }
}

}  // namespace quillbay::server::speech
