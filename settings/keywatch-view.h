// keywatch's machine view, for working a press out here when keywatch does not answer: the
// shipping keywatch is a 32-bit program, and on a 64-bit Windows its file-system view and
// environment differ from this 64-bit program's. Portable; the shell applies it to real probes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "buttonrules/start-application-plan.h"

namespace orvo::settings {

// From the Machine field of keywatch.exe's PE header: true for an x86 image (0x014C).
bool IsThirtyTwoBitImage(std::uint16_t machine);

// The file that a 32-bit process opens by `path` on 64-bit Windows, as a 64-bit process names
// it: "<windows>\System32\..." is "<windows>\SysWOW64\..." (except the folders that Windows
// leaves alone), "<windows>\Sysnative\..." is the real "<windows>\System32\...". Letters'
// case is not significant; the result keeps the rest of the path as it is.
std::wstring PathSeenByThirtyTwoBit(const std::wstring& path, const std::wstring& windowsFolder);

// A 32-bit process's environment over this process's: ProgramFiles, CommonProgramFiles and
// PROCESSOR_ARCHITECTURE as Windows sets them for it.
EnvironmentLookup ThirtyTwoBitEnvironment(EnvironmentLookup own);

}  // namespace orvo::settings
