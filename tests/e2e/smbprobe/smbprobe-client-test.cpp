// The installed smbprobe.dll as an outside 32-bit viewer uses it: bound by name with
// GetProcAddress, called through a stdcall pointer, given records filled with a byte pattern.
// What the record must hold comes from the firmware's SMBIOS table as this test reads it
// itself (GetSystemFirmwareTable), never from the library's own reader.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/scoped-handle.h"
#include "common/wine-version-win.h"
#include "tests/e2e/support/captured-run.h"

// Calls a one-argument function and reports how far the stack pointer moved across the call:
// 0 when the callee removed its argument (stdcall), -4 when it left it (cdecl). The stack is
// restored either way, so a wrong convention is reported instead of crashing the test.
extern "C" std::uint32_t CallMeasuringStack(void* function, void* argument);
asm(R"(
  .text
  .globl _CallMeasuringStack
_CallMeasuringStack:
  pushl %esi
  pushl %edi
  movl 12(%esp), %eax
  movl 16(%esp), %ecx
  movl %esp, %esi
  pushl %ecx
  call *%eax
  movl %esp, %eax
  subl %esi, %eax
  movl %esi, %esp
  popl %edi
  popl %esi
  ret
)");

namespace {

const std::wstring kProduct = L"C:\\Program Files\\Orvotek\\Orvo Jumpdeck\\";
constexpr std::size_t kRecordSize = 1332;
constexpr std::size_t kGuard = 64;
using GetBiosInitialize = void(WINAPI*)(void* lpStruct);

class SmbprobeDll : public ::testing::Test {
protected:
  void SetUp() override {
    dll_ = orvo::ScopedModule(::LoadLibraryW((kProduct + L"smbprobe.dll").c_str()));
    ASSERT_TRUE(dll_) << "LoadLibrary failed: " << ::GetLastError();
    raw_ = reinterpret_cast<void*>(::GetProcAddress(dll_.get(), "kroGetBIOSInitialize"));
    ASSERT_NE(raw_, nullptr) << "GetProcAddress failed: " << ::GetLastError();
    entry_ = reinterpret_cast<GetBiosInitialize>(raw_);
  }

  // A record and guard bytes after it, all holding `pattern`, filled by one call.
  std::vector<std::uint8_t> Fill(std::uint8_t pattern) const {
    std::vector<std::uint8_t> bytes(kRecordSize + kGuard, pattern);
    entry_(bytes.data());
    return bytes;
  }

  orvo::ScopedModule dll_;
  void* raw_ = nullptr;
  GetBiosInitialize entry_ = nullptr;
};

// One SMBIOS structure as this test reads it: where it starts in the table, and its strings.
struct Structure {
  std::size_t start = 0;
  std::uint8_t type = 0;
  std::vector<std::string> strings;
};

// The machine's SMBIOS table, read the way any program can (GetSystemFirmwareTable 'RSMB'),
// and split into structures by the plain layout: type, length, formatted area, then strings
// ended by zeros and the set by one more zero. A damaged tail is left out.
class FirmwareTable {
public:
  FirmwareTable() {
    constexpr DWORD kRsmb = 'R' << 24 | 'S' << 16 | 'M' << 8 | 'B';
    const UINT size = ::GetSystemFirmwareTable(kRsmb, 0, nullptr, 0);
    constexpr UINT kHeader = 8;  // calling method, major, minor, DMI revision, 32-bit length
    if (size <= kHeader) return;
    std::vector<std::uint8_t> raw(size);
    if (::GetSystemFirmwareTable(kRsmb, 0, raw.data(), size) != size) return;
    std::uint32_t length = 0;
    std::memcpy(&length, raw.data() + 4, sizeof(length));
    bytes_.assign(raw.begin() + kHeader, raw.begin() + kHeader + std::min<std::size_t>(length, size - kHeader));
    Split();
  }

  std::size_t Size() const { return bytes_.size(); }
  const std::vector<Structure>& Structures() const { return structures_; }

  // The structure of `type` when there is exactly one.
  const Structure* Single(std::uint8_t type) const {
    const Structure* found = nullptr;
    for (const auto& s : structures_) {
      if (s.type != type) continue;
      if (found) return nullptr;
      found = &s;
    }
    return found;
  }
  std::optional<std::uint8_t> Byte(const Structure& s, std::size_t offset) const {
    if (s.start + offset >= bytes_.size()) return std::nullopt;
    return bytes_[s.start + offset];
  }
  std::optional<std::uint16_t> Word(const Structure& s, std::size_t offset) const {
    if (s.start + offset + 1 >= bytes_.size()) return std::nullopt;
    return static_cast<std::uint16_t>(bytes_[s.start + offset] | bytes_[s.start + offset + 1] << 8);
  }

  // The megabyte sizes (bit 15 clear) of every Memory Device (type 17), summed in 16 bits.
  std::uint16_t MemoryMegabytes() const {
    std::uint16_t sum = 0;
    for (const auto& s : structures_) {
      const auto size = s.type == 17 ? Word(s, 0x0C) : std::nullopt;
      if (size && !(*size & 0x8000)) sum = static_cast<std::uint16_t>(sum + *size);
    }
    return sum;
  }

  // Whether anything in the table can reach the record: every text field needs a string, the
  // processor speed a Processor Information structure (type 4), the memory size a Memory
  // Device (type 17). Without any of them the record must show "nothing found".
  bool OffersAnything() const {
    for (const auto& s : structures_) {
      if (!s.strings.empty() || s.type == 4 || s.type == 17) return true;
    }
    return false;
  }

private:
  void Split() {
    std::size_t at = 0;
    while (at + 4 <= bytes_.size()) {
      const std::size_t length = bytes_[at + 1];
      if (length < 4 || at + length + 2 > bytes_.size()) return;
      Structure s{at, bytes_[at], {}};
      std::size_t p = at + length;
      if (bytes_[p] == 0) {
        p += 2;  // no strings: the set is two zeros
      } else {
        for (;;) {
          std::size_t end = p;
          while (end < bytes_.size() && bytes_[end] != 0) ++end;
          if (end + 1 >= bytes_.size()) return;
          s.strings.emplace_back(bytes_.begin() + p, bytes_.begin() + end);
          p = end + 1;
          if (bytes_[p] == 0) {
            ++p;
            break;
          }
        }
      }
      structures_.push_back(std::move(s));
      at = p;
    }
  }

  std::vector<std::uint8_t> bytes_;
  std::vector<Structure> structures_;
};

// Why the record cannot be checked against this machine's table, or nothing when it can.
// Wine builds the 'RSMB' table from the host's DMI data, but its MSSmBios_RawSMBiosTables
// (the only way the library may read the table) has no "Size" and a null "SMBiosData" (seen
// in Wine 8.0): a table with content there never reaches a WMI reader.
std::optional<std::string> TableOutOfWmiReach(const FirmwareTable& table) {
  const auto wine = orvo::WineVersion();
  if (!wine || !table.OffersAnything()) return std::nullopt;
  return "Wine " + *wine + " builds a firmware table with content from the host's DMI data (" +
         std::to_string(table.Size()) +
         " bytes) but hands no SMBIOS table through WMI (MSSmBios_RawSMBiosTables has no \"Size\" and a null "
         "\"SMBiosData\"), so the library cannot see it";
}

// The text field at byte `at` of the record: the text up to its zero, or nothing without one.
std::optional<std::wstring> RecordText(const std::vector<std::uint8_t>& record, std::size_t at, std::size_t capacity) {
  std::wstring text;
  for (std::size_t i = 0; i < capacity; ++i) {
    const wchar_t c = static_cast<wchar_t>(record[at + 2 * i] | record[at + 2 * i + 1] << 8);
    if (c == 0) return text;
    text += c;
  }
  return std::nullopt;
}

// String `number` of a structure as a text field of `capacity` gets it: its first 128 bytes,
// converted with the thread's ANSI code page, cut to capacity - 1 characters, then trimmed of
// spaces at both ends. Nothing when the number is 0, beyond the strings, or the result is
// empty: the field is then left alone.
std::optional<std::wstring> FieldText(const Structure& s, std::uint8_t number, std::size_t capacity) {
  if (number == 0 || number > s.strings.size()) return std::nullopt;
  const std::string bytes = s.strings[number - 1].substr(0, 128);
  std::wstring text(bytes.size(), L'\0');
  text.resize(static_cast<std::size_t>(::MultiByteToWideChar(
      CP_THREAD_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), static_cast<int>(text.size()))));
  if (text.size() > capacity - 1) text.resize(capacity - 1);
  const std::size_t first = text.find_first_not_of(L' ');
  if (first == std::wstring::npos) return std::nullopt;
  return text.substr(first, text.find_last_not_of(L' ') - first + 1);
}

// Runs `body` on a fresh thread, so each check starts with COM uninitialised.
template <typename Body>
void OnFreshThread(Body body) {
  std::thread(body).join();
}

TEST_F(SmbprobeDll, BindsByPlainNameOnly) {
  for (const char* decorated : {"_kroGetBIOSInitialize@4", "kroGetBIOSInitialize@4", "_kroGetBIOSInitialize"}) {
    EXPECT_EQ(::GetProcAddress(dll_.get(), decorated), nullptr) << decorated;
  }
  EXPECT_EQ(::GetProcAddress(dll_.get(), MAKEINTRESOURCEA(1)), raw_) << "the one export is ordinal 1";
  EXPECT_EQ(::GetProcAddress(dll_.get(), MAKEINTRESOURCEA(2)), nullptr);
}

void WINAPI LocalStdcall(void*) {}
void __cdecl LocalCdecl(void*) {}

TEST_F(SmbprobeDll, StdcallPointerKeepsTheStackBalanced) {
  // The probe tells the two conventions apart.
  ASSERT_EQ(static_cast<std::int32_t>(CallMeasuringStack(reinterpret_cast<void*>(&LocalStdcall), nullptr)), 0);
  ASSERT_EQ(static_cast<std::int32_t>(CallMeasuringStack(reinterpret_cast<void*>(&LocalCdecl), nullptr)), -4);
  std::vector<std::uint8_t> record(kRecordSize, 0);
  const auto moved = static_cast<std::int32_t>(CallMeasuringStack(raw_, record.data()));
  EXPECT_EQ(moved, 0) << "the callee must remove its 4-byte argument; stack moved by " << moved;
  const auto movedNull = static_cast<std::int32_t>(CallMeasuringStack(raw_, nullptr));
  EXPECT_EQ(movedNull, 0) << "null record: stack moved by " << movedNull;
}

bool NeverWritten(std::size_t i) {
  return i < 4 || (i >= 132 && i < 388) || (i >= 516 && i < 644) || (i >= 906 && i < 924) || i >= kRecordSize;
}

// Reports bytes of `bytes` that `expected` rejects, the first few by offset and value.
template <typename Expected>
void ExpectBytes(const std::vector<std::uint8_t>& bytes, std::uint8_t pattern, Expected expected) {
  int wrong = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::optional<std::uint8_t> want = expected(i);
    if (want && bytes[i] != *want && ++wrong <= 8) {
      ADD_FAILURE() << "byte " << i << " is 0x" << std::hex << int{bytes[i]} << ", expected 0x" << int{*want};
    }
  }
  EXPECT_EQ(wrong, 0) << "pattern 0x" << std::hex << int{pattern};
}

TEST_F(SmbprobeDll, NeverWrittenRangesKeepTheCallersBytes) {
  for (std::uint8_t pattern : {0xA5, 0x5A, 0xFF}) {
    ExpectBytes(Fill(pattern), pattern,
                [pattern](std::size_t i) { return NeverWritten(i) ? std::optional(pattern) : std::nullopt; });
  }
}

struct TextField {
  const char* name;
  std::uint8_t type;      // the structure that holds the string
  std::uint8_t numberAt;  // where that structure holds the string's number
  std::size_t recordAt;
  std::size_t capacity;
};
constexpr TextField kTextFields[] = {
    {"szProductName2", 1, 0x05, 924, 80}, {"szSerialNumber", 1, 0x07, 388, 64}, {"szSkuNumber", 1, 0x19, 1204, 64},
    {"szBoardVersion", 2, 0x06, 776, 64}, {"szProcessor", 4, 0x10, 648, 64},
};
constexpr std::size_t kTotalMemoryAt = 644;
constexpr std::size_t kMaxSpeedAt = 904;

TEST_F(SmbprobeDll, RecordHoldsWhatTheFirmwareTableHolds) {
  const FirmwareTable table;
  std::printf("firmware SMBIOS table: %zu bytes, %zu structures, %s\n", table.Size(), table.Structures().size(),
              table.OffersAnything() ? "with content for the record" : "nothing in it for the record");
  if (!table.OffersAnything()) {
    // "Nothing found": the memory and video sizes and the platform code zeroed, all else the
    // caller's bytes.
    for (std::uint8_t pattern : {0xA5, 0x5A, 0xFF}) {
      ExpectBytes(Fill(pattern), pattern, [pattern](std::size_t i) {
        const bool zeroed = (i >= 644 && i < 648) || (i >= 1084 && i < 1204);
        return std::optional<std::uint8_t>(zeroed ? 0 : pattern);
      });
    }
    return;
  }
  if (const auto gap = TableOutOfWmiReach(table)) GTEST_SKIP() << *gap;

  constexpr std::uint8_t kPattern = 0xA5;
  const auto record = Fill(kPattern);
  for (const TextField& f : kTextFields) {
    SCOPED_TRACE(f.name);
    const Structure* s = table.Single(f.type);
    const auto number = s ? table.Byte(*s, f.numberAt) : std::nullopt;
    const auto want = number ? FieldText(*s, *number, f.capacity) : std::nullopt;
    if (want) {
      EXPECT_EQ(RecordText(record, f.recordAt, f.capacity), want);
    } else {
      ExpectBytes(std::vector<std::uint8_t>(record.begin() + f.recordAt, record.begin() + f.recordAt + 2 * f.capacity),
                  kPattern, [&](std::size_t) { return std::optional(kPattern); });
    }
  }
  EXPECT_EQ(record[kTotalMemoryAt] | record[kTotalMemoryAt + 1] << 8, table.MemoryMegabytes()) << "wTotalMemory";
  const Structure* processor = table.Single(4);
  const auto speed = processor ? table.Word(*processor, 0x14) : std::nullopt;
  EXPECT_EQ(record[kMaxSpeedAt] | record[kMaxSpeedAt + 1] << 8, speed ? *speed : kPattern << 8 | kPattern)
      << "wProcessorMaxSpeed";
}

TEST_F(SmbprobeDll, RepeatedAndConcurrentCallsGiveIdenticalRecords) {
  const auto first = Fill(0);
  EXPECT_EQ(Fill(0), first);
  std::array<std::vector<std::uint8_t>, 4> results;
  std::vector<std::thread> threads;
  for (auto& result : results) {
    threads.emplace_back([this, &result] { result = Fill(0); });
  }
  for (auto& t : threads) t.join();
  for (const auto& result : results) EXPECT_EQ(result, first);
}

TEST_F(SmbprobeDll, NullRecordLeavesComUntouched) {
  OnFreshThread([this] {
    entry_(nullptr);
    APTTYPE type;
    APTTYPEQUALIFIER qualifier;
    EXPECT_EQ(::CoGetApartmentType(&type, &qualifier), CO_E_NOTINITIALIZED) << "COM was initialised";
    // Still free to join the multithreaded apartment: nothing was left initialised.
    const HRESULT hr = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    EXPECT_EQ(hr, S_OK) << std::hex << hr;
    if (SUCCEEDED(hr)) ::CoUninitialize();
  });
}

TEST_F(SmbprobeDll, CallBalancesItsOwnComInitialisation) {
  OnFreshThread([this] {
    Fill(0);
    APTTYPE type;
    APTTYPEQUALIFIER qualifier;
    EXPECT_EQ(::CoGetApartmentType(&type, &qualifier), CO_E_NOTINITIALIZED) << "initialised COM left behind";
  });
}

// A caller already in an apartment stays in it, with its own initialisation intact: one
// uninitialise afterwards balances it, so the call took none of it.
TEST_F(SmbprobeDll, CallerKeepsItsApartment) {
  struct Row {
    const char* what;
    DWORD init;
    bool multithreaded;
  };
  const Row rows[] = {{"multithreaded", COINIT_MULTITHREADED, true}, {"single-threaded", COINIT_APARTMENTTHREADED, false}};
  for (const Row& row : rows) {
    OnFreshThread([this, &row] {
      ASSERT_EQ(::CoInitializeEx(nullptr, row.init), S_OK) << row.what;
      Fill(0);
      APTTYPE type = row.multithreaded ? APTTYPE_STA : APTTYPE_MTA;
      APTTYPEQUALIFIER qualifier;
      const HRESULT hr = ::CoGetApartmentType(&type, &qualifier);
      EXPECT_EQ(hr, S_OK) << row.what << ": 0x" << std::hex << hr;
      const bool multithreaded = type == APTTYPE_MTA;
      EXPECT_EQ(multithreaded, row.multithreaded) << row.what << ": apartment type " << type;
      ::CoUninitialize();
      EXPECT_EQ(::CoGetApartmentType(&type, &qualifier), CO_E_NOTINITIALIZED) << row.what;
    });
  }
}

// Runs the installed viewer and returns what it printed (its errors after its output).
std::string RunViewer(const std::wstring& arguments, DWORD* exitCode) {
  const e2e::CapturedRun run =
      e2e::RunCaptured(nullptr, L"\"" + kProduct + L"smbview.exe\" " + arguments, 30000, CREATE_NO_WINDOW);
  if (!run.started) return "<not started: " + run.err + ">";
  *exitCode = run.exitCode;
  return run.out + run.err + (run.timedOut ? "<timed out>" : "");
}

TEST(SmbprobeViewer, PrintsTheRecordAsTextAndJson) {
  const FirmwareTable table;
  if (const auto gap = TableOutOfWmiReach(table)) GTEST_SKIP() << *gap;
  // The memory size is the one value that every table gives (0 without Memory Devices).
  const unsigned memory = table.MemoryMegabytes();
  DWORD code = 99;
  const std::string json = RunViewer(L"--json", &code);
  EXPECT_EQ(code, 0u) << json;
  std::vector<std::string> expected = {"\"wTotalMemory\": " + std::to_string(memory) + ",", "\"szBiosVersion\": \"",
                                       "\"PlatformCode\": {\"szCode\": \""};
  if (!table.OffersAnything()) {
    expected.insert(expected.end(),
                    {"\"wUmaVideoSize\": 0,", "\"szProductName2\": \"\",", "\"PlatformCode\": {\"szCode\": \"\""});
  }
  for (const std::string& line : expected) EXPECT_NE(json.find(line), std::string::npos) << line << " in:\n" << json;
  const std::string text = RunViewer(L"", &code);
  EXPECT_EQ(code, 0u) << text;
  const std::string memoryLine = "Installed memory:       " + std::to_string(memory) + " MB";
  EXPECT_NE(text.find(memoryLine), std::string::npos) << memoryLine << " in:\n" << text;
  RunViewer(L"--bogus", &code);
  EXPECT_EQ(code, 2u);
}

}  // namespace
