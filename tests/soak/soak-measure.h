// What the soak run measures of another process under Windows or Wine: handle count, private
// bytes, GDI and USER objects, CPU time. A figure the platform does not give is nullopt, never 0.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

namespace soak {

struct ResourceSample {
  std::optional<std::uint64_t> handles;       // GetProcessHandleCount
  std::optional<std::uint64_t> privateBytes;  // PROCESS_MEMORY_COUNTERS_EX.PrivateUsage
  std::optional<std::uint64_t> gdiObjects;    // GetGuiResources(GR_GDIOBJECTS)
  std::optional<std::uint64_t> userObjects;   // GetGuiResources(GR_USEROBJECTS)
  bool handlesFromList = false;  // from NtQuerySystemInformation's process list instead
  bool bytesFromList = false;    // PrivatePageCount (or PagefileUsage) of that list
};

// `ownsWindow`: the process is known to own a window, so a GUI count of 0 is the platform
// declining to count (Wine's GetGuiResources), not a real 0.
ResourceSample SampleResources(HANDLE process, bool ownsWindow);
// Kernel plus user time in milliseconds; nullopt when the platform gives none for another
// process.
std::optional<double> CpuMilliseconds(HANDLE process);
// "123" or "n/a (<why>)".
std::string Figure(const std::optional<std::uint64_t>& value, const char* why);
bool RunningOnWine();

}  // namespace soak
