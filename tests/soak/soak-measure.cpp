#include "tests/soak/soak-measure.h"

#include <psapi.h>

namespace soak {

bool RunningOnWine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

ResourceSample SampleResources(HANDLE process, bool ownsWindow) {
  ResourceSample sample;
  DWORD handles = 0xdeadbeef;
  // A live process always holds some handle; 0 would be a count the platform did not make.
  if (::GetProcessHandleCount(process, &handles) && handles != 0 && handles != 0xdeadbeef) sample.handles = handles;
  PROCESS_MEMORY_COUNTERS_EX memory = {sizeof(memory)};
  if (::GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof(memory)) &&
      memory.PrivateUsage != 0)
    sample.privateBytes = memory.PrivateUsage;
  const DWORD gdi = ::GetGuiResources(process, GR_GDIOBJECTS);
  const DWORD user = ::GetGuiResources(process, GR_USEROBJECTS);
  if (!(ownsWindow && gdi == 0 && user == 0)) {
    sample.gdiObjects = gdi;
    sample.userObjects = user;
  }
  return sample;
}

std::optional<double> CpuMilliseconds(HANDLE process) {
  FILETIME created, ended, kernel, user;
  if (!::GetProcessTimes(process, &created, &ended, &kernel, &user)) return std::nullopt;
  const auto ticks = [](const FILETIME& t) { return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
  const std::uint64_t total = ticks(kernel) + ticks(user);
  if (total == 0) return std::nullopt;
  return static_cast<double>(total) / 10000.0;
}

std::string Figure(const std::optional<std::uint64_t>& value, const char* why) {
  if (!value) return std::string("n/a (") + why + ")";
  return std::to_string(*value);
}

}  // namespace soak
