/*
 * Samples another process's handle count, private bytes, GDI and USER object counts and CPU time
 * for soak measurements. SampleResources tries the direct Win32 calls first. For any figure those
 * calls leave empty, it falls back to the NtQuerySystemInformation process list and flags the
 * figures it took from there. Figure prints an unset value as "n/a" with a reason.
 */
#include "tests/soak/soak-measure.h"

#include <psapi.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace soak {

namespace {

// The documented head of SYSTEM_PROCESS_INFORMATION, up to the memory counters. Wine's
// GetProcessHandleCount and GetProcessMemoryInfo answer nothing for another process, but its
// process list carries the server's handle count and the memory counters.
struct ProcessEntry {
  ULONG NextEntryOffset;
  ULONG NumberOfThreads;
  LARGE_INTEGER Reserved[3];
  LARGE_INTEGER CreateTime, UserTime, KernelTime;
  USHORT NameLength, NameMaximumLength;
  PWSTR NameBuffer;
  LONG BasePriority;
  HANDLE UniqueProcessId;
  HANDLE InheritedFromUniqueProcessId;
  ULONG HandleCount;
  ULONG SessionId;
  ULONG_PTR UniqueProcessKey;
  SIZE_T PeakVirtualSize, VirtualSize;
  ULONG PageFaultCount;
  SIZE_T PeakWorkingSetSize, WorkingSetSize, QuotaPeakPagedPoolUsage, QuotaPagedPoolUsage,
      QuotaPeakNonPagedPoolUsage, QuotaNonPagedPoolUsage, PagefileUsage, PeakPagefileUsage, PrivatePageCount;
};

using QuerySystemInformation = LONG(WINAPI*)(ULONG, void*, ULONG, ULONG*);
// 5 is SystemProcessInformation in the documented information-class enumeration.
constexpr ULONG kSystemProcessInformation = 5;

std::optional<ProcessEntry> FindInProcessList(DWORD pid) {
  const auto query = reinterpret_cast<QuerySystemInformation>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  if (!query) return std::nullopt;
  // Starts at 1 MiB and retries up to four times on any non-zero status. Each retry grows the
  // buffer to the larger of needed + 64 KiB and double the size, so a 1.5 MiB need takes 1 MiB to
  // 2 MiB.
  std::vector<std::uint8_t> buffer(1u << 20);
  ULONG needed = 0;
  for (int attempt = 0; attempt < 4; ++attempt) {
    const LONG status = query(kSystemProcessInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
    if (status == 0) break;
    if (attempt == 3) return std::nullopt;
    buffer.resize(std::max<std::size_t>(needed + 65536, buffer.size() * 2));
  }
  // Entries are chained by NextEntryOffset, and 0 marks the last. Only the head is copied out,
  // into an aligned local.
  for (std::size_t offset = 0;;) {
    ProcessEntry entry;
    std::memcpy(&entry, buffer.data() + offset, sizeof(entry));
    // The process id is stored in a HANDLE-typed field, so it is narrowed to a DWORD before
    // comparing.
    if (static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(entry.UniqueProcessId)) == pid) return entry;
    if (entry.NextEntryOffset == 0) return std::nullopt;
    offset += entry.NextEntryOffset;
  }
}

}  // namespace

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
  // Where the direct calls give nothing (Wine), the process list's figures stand in; they are
  // the same counts as Windows keeps them, taken from another table.
  if (!sample.handles || !sample.privateBytes) {
    if (const auto entry = FindInProcessList(::GetProcessId(process))) {
      // A zero count from the list is treated as not reported, so the field stays unset.
      if (!sample.handles && entry->HandleCount != 0) {
        sample.handles = entry->HandleCount;
        sample.handlesFromList = true;
      }
      // PrivatePageCount is preferred. PagefileUsage is used only when PrivatePageCount is zero.
      if (!sample.privateBytes && entry->PrivatePageCount != 0) {
        sample.privateBytes = entry->PrivatePageCount;
        sample.bytesFromList = true;
      } else if (!sample.privateBytes && entry->PagefileUsage != 0) {
        sample.privateBytes = entry->PagefileUsage;
        sample.bytesFromList = true;
      }
    }
  }
  const DWORD gdi = ::GetGuiResources(process, GR_GDIOBJECTS);
  const DWORD user = ::GetGuiResources(process, GR_USEROBJECTS);
  // A process that owns a window yet reports zero GDI and zero USER objects is taken as
  // unreported, so both counts stay unset. Otherwise the zeros are kept.
  if (!(ownsWindow && gdi == 0 && user == 0)) {
    sample.gdiObjects = gdi;
    sample.userObjects = user;
  }
  return sample;
}

std::optional<double> CpuMilliseconds(HANDLE process) {
  FILETIME created, ended, kernel, user;
  if (!::GetProcessTimes(process, &created, &ended, &kernel, &user)) return std::nullopt;
  // FILETIME durations count 100 ns units, so dividing by 10000 gives milliseconds: 25,000,000
  // ticks become 2500 ms.
  const auto ticks = [](const FILETIME& t) { return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
  const std::uint64_t total = ticks(kernel) + ticks(user);
  // A total of zero is returned as "no figure", not as 0 ms.
  if (total == 0) return std::nullopt;
  return static_cast<double>(total) / 10000.0;
}

// An unset value prints as "n/a (why)", for example "n/a (wine)" when why is "wine".
std::string Figure(const std::optional<std::uint64_t>& value, const char* why) {
  if (!value) return std::string("n/a (") + why + ")";
  return std::to_string(*value);
}

}  // namespace soak
