// Notes each exchange with fwbridge in the press history: a ChannelPort that passes every call
// on to the real port and, from the steps it sees, makes one record per exchange (its code
// and what became of it). The channel's own decisions stay in channel-core.
#pragma once

#include <optional>
#include <vector>

#include "keywatch/channel-core.h"
#include "keywatch/press-history.h"

namespace orvo::history {

class RecordingChannelPort : public ChannelPort {
 public:
  // `recorder` may be null: then the port only passes calls on.
  RecordingChannelPort(ChannelPort& inner, Recorder* recorder);
  ~RecordingChannelPort() override;  // a code sent with no answer awaited is noted here
  RecordingChannelPort(const RecordingChannelPort&) = delete;
  RecordingChannelPort& operator=(const RecordingChannelPort&) = delete;

  void DeleteAnswerFile() override;
  bool DeliverCode(std::uint32_t code) override;
  AnswerWait WaitAndOpenAnswer(std::uint32_t timeoutMs) override;
  AnswerRead ReadOpenAnswer(std::size_t cap) override;
  void CloseAndDeleteAnswer() override;
  void StoreDataValue(std::uint32_t index, std::span<const std::uint8_t> bytes) override;
  std::optional<std::vector<std::uint8_t>> LoadDataValue(std::uint32_t index) override;
  void DispatchAnswer(std::uint32_t wparam, std::uint32_t value) override;

 private:
  // The one call per exchange.
  void Note(ExchangeResult result, std::span<const std::uint8_t> answer = {});
  void NoteSentIfPending();

  ChannelPort& inner_;
  Recorder* recorder_;
  std::optional<std::uint32_t> pending_;  // a delivered code whose answer is not yet settled
  std::optional<AnswerWait> wait_;        // the first wait of the pending exchange
  std::optional<AnswerRead> read_;
};

}  // namespace orvo::history
