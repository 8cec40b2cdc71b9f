// The command channel to fwbridge as the message window uses it: control codes, the answer
// file and the Data key cache. Runs on the message window's thread only; dispatched answers
// re-enter the window procedure before the call returns.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>

#include "keywatch/channel-core.h"

// The channel's memory between exchanges (outstanding codes, the startup budget) belongs to
// the message window: attached at its creation, freed at its destruction. Without it (a
// window that has none) each call remembers nothing beyond itself.
void AttachChannelMemory(HWND window);
void DetachChannelMemory(HWND window);

// Deletes any old answer file, notes any file that stayed, then sends the code if fwbridge
// runs; `delivered` when the service was running and the code was handed to it (even if
// ControlService reported a failure).
SentCode SendControlCode(std::uint32_t code);
// SendControlCode for a code with no answer awaited (128, 201, 202).
void SendUnansweredCode(std::uint32_t code);
// The exchange: send, then wait up to kAnswerBoundMs after the send for this code's answer,
// read it, close and delete the file, then store or dispatch it (see channel-core.h).
ExchangeResult RunExchange(std::uint32_t code, Disposition disposition);
// The wait, read and use of RunExchange alone, for a code sent as `sent` says.
ExchangeResult ReadAnswer(Disposition disposition, const SentCode& sent);
ExchangeResult RefreshDataValue(std::uint32_t code, std::uint32_t index);
// Refreshes the value, then its first byte; nullopt when absent or empty.
std::optional<std::uint8_t> QueryDataByte(std::uint32_t code, std::uint32_t index);
// QueryDataByte(148, 50); absent or empty counts as off.
bool IsCommandType32SwitchOn();
// Bounded by kStartupBudgetMs, which stays open until EndStartupBudget.
void RunStartupSequence();
void EndStartupBudget();
