// See press-history-channel.h. An exchange is settled when its answer file is closed (read,
// unreadable, too long or timed out) or, for a code with no answer awaited, when the next code
// goes out or the port ends.
#include "keywatch/press-history-channel.h"

namespace orvo::history {

RecordingChannelPort::RecordingChannelPort(ChannelPort& inner, Recorder* recorder)
    : inner_(inner), recorder_(recorder) {}

RecordingChannelPort::~RecordingChannelPort() { NoteSentIfPending(); }

void RecordingChannelPort::Note(ExchangeResult result, std::span<const std::uint8_t> answer) {
  if (recorder_ && pending_) recorder_->NoteExchange(*pending_, result, answer);
  pending_.reset();
  wait_.reset();
  read_.reset();
}

void RecordingChannelPort::NoteSentIfPending() {
  if (pending_ && !wait_) Note(ExchangeResult::Sent);
}

void RecordingChannelPort::DeleteAnswerFile() {
  NoteSentIfPending();
  inner_.DeleteAnswerFile();
}

bool RecordingChannelPort::DeliverCode(std::uint32_t code) {
  NoteSentIfPending();
  const bool delivered = inner_.DeliverCode(code);
  pending_ = code;
  // Nothing more happens for an undelivered code: it is settled now.
  if (!delivered) Note(ExchangeResult::NotSent);
  return delivered;
}

AnswerWait RecordingChannelPort::WaitAndOpenAnswer(std::uint32_t timeoutMs) {
  const AnswerWait wait = inner_.WaitAndOpenAnswer(timeoutMs);
  if (pending_ && !wait_) wait_ = wait;
  return wait;
}

AnswerRead RecordingChannelPort::ReadOpenAnswer(std::size_t cap) {
  AnswerRead read = inner_.ReadOpenAnswer(cap);
  if (pending_) read_ = read;
  return read;
}

void RecordingChannelPort::CloseAndDeleteAnswer() {
  inner_.CloseAndDeleteAnswer();
  if (!pending_ || !wait_) return;
  if (*wait_ == AnswerWait::TimedOut) {
    Note(ExchangeResult::NoAnswer);
  } else if (*wait_ == AnswerWait::OpenFailed || !read_ || !read_->ok) {
    Note(ExchangeResult::Unreadable);
  } else if (read_->oversized) {
    Note(ExchangeResult::TooLong);
  } else {
    const std::vector<std::uint8_t> bytes = read_->bytes;
    Note(ExchangeResult::Answered, bytes);
  }
}

void RecordingChannelPort::StoreDataValue(std::uint32_t index, std::span<const std::uint8_t> bytes) {
  inner_.StoreDataValue(index, bytes);
}

std::optional<std::vector<std::uint8_t>> RecordingChannelPort::LoadDataValue(std::uint32_t index) {
  return inner_.LoadDataValue(index);
}

void RecordingChannelPort::DispatchAnswer(std::uint32_t wparam, std::uint32_t value) {
  inner_.DispatchAnswer(wparam, value);
}

}  // namespace orvo::history
