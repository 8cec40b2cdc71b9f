// Service control of fwbridge: whether it runs, and delivery of one control code. Each call
// opens and closes its own manager and service handles.
#pragma once

#include <cstdint>

#include "keywatch/creation-sequence.h"

ServiceProbe ProbeFwbridge();
// True when fwbridge was running and ControlService was called with the code, whatever it
// returned; false when the service could not be opened, queried, or was not running.
bool DeliverFwbridgeCode(std::uint32_t code);
