// Service control of fwbridge: whether it runs, and delivery of one control code. Each call
// opens and closes its own manager and service handles.
#pragma once

#include <cstdint>
#include <optional>

#include "keywatch/creation-sequence.h"

ServiceProbe ProbeFwbridge();
// `delivered` when fwbridge was running and ControlService was called with the code, whatever
// it returned; false when the service could not be opened, queried, or was not running.
// `process` is the service's process id (0 when unknown).
struct FwbridgeDelivery {
  bool delivered = false;
  std::uint32_t process = 0;
};
FwbridgeDelivery DeliverFwbridgeCode(std::uint32_t code);
// The process id of the running fwbridge (0 when it cannot be asked); nullopt when fwbridge
// cannot be opened or does not run.
std::optional<std::uint32_t> FwbridgeProcess();
