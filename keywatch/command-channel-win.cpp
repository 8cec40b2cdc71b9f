// The command channel on Windows: fwbridge through the Service Control Manager, the answer
// file watched with a change notification on its folder (armed before the first look, so no
// answer waits for a timer tick, and kept between exchanges), the Data key in the registry.
#include <windows.h>

#include <algorithm>
#include <new>

#include "common/registry-win.h"
#include "common/scoped-handle.h"
#include "keywatch/command-channel.h"
#include "keywatch/fwbridge-service.h"
#include "keywatch/keywatch-state-win.h"
#include "keywatch/history/press-history-channel.h"
#include "keywatch/history/press-history-win.h"

namespace {

// Where the message window keeps its channel memory (see AttachChannelMemory).
constexpr wchar_t kMemoryProperty[] = L"OrvoChannelMemory";

// What the message window keeps for the channel: the portable memory, and the watch on the
// answer folder. The watch is kept from one exchange to the next: closing one costs up to 20 ms
// under Wine (the kernel's inotify teardown), more than a whole exchange. A held watch keeps a
// deleted folder pending deletion, so it is let go once the window has had no exchange for
// kReleaseWatchMs, after an exchange that got no answer, and when the folder is gone.
struct WinChannelMemory {
  ChannelMemory core;
  orvo::ScopedChangeNotification watch;
};

constexpr UINT_PTR kReleaseWatchTimer = 0x4B57;  // "KW"
constexpr UINT kReleaseWatchMs = 250;

WinChannelMemory* AttachedMemory() {
  const HWND window = gMessageWindow.load();
  return window ? static_cast<WinChannelMemory*>(::GetPropW(window, kMemoryProperty)) : nullptr;
}

// Runs from the window's message loop (a timer procedure): the window has been idle a while.
void CALLBACK ReleaseWatch(HWND window, UINT, UINT_PTR timer, DWORD) {
  ::KillTimer(window, timer);
  if (auto* memory = static_cast<WinChannelMemory*>(::GetPropW(window, kMemoryProperty))) memory->watch.reset();
}

std::uint64_t FileTimeValue(const FILETIME& time) {
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

bool IsAbsence(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

class WinChannelPort final : public ChannelPort {
public:
  WinChannelPort() = default;
  WinChannelPort(const WinChannelPort&) = delete;
  WinChannelPort& operator=(const WinChannelPort&) = delete;
  ~WinChannelPort() override {
    if (waited_ && !found_) Watch().reset();
    const HWND window = gMessageWindow.load();
    if (Watch() && window && AttachedMemory()) ::SetTimer(window, kReleaseWatchTimer, kReleaseWatchMs, ReleaseWatch);
  }

  std::uint64_t NowMs() override { return ::GetTickCount64(); }

  // Looked up at each use: a dispatched action may end the window, and its memory with it.
  ChannelMemory& Memory() override {
    WinChannelMemory* attached = AttachedMemory();
    return attached ? attached->core : local_.core;
  }

  bool DeleteAnswerFile() override { return ::DeleteFileW(kAnswerFilePath) || IsAbsence(::GetLastError()); }

  AnswerFileLook LookAtAnswerFile() override {
    // Attribute access only: it conflicts with no writer's or holder's sharing, and the backup
    // flag lets a folder of that name be identified too.
    AnswerFileLook look;
    orvo::ScopedFile probe(::CreateFileW(kAnswerFilePath, FILE_READ_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!probe) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_PATH_NOT_FOUND) Watch().reset();  // the folder is gone
      look.present = !IsAbsence(error);  // e.g. a file whose deletion is pending
      return look;
    }
    look.present = true;
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!::GetFileInformationByHandle(probe.get(), &info)) return look;
    look.known = true;
    look.volume = info.dwVolumeSerialNumber;
    look.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    look.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    look.lastWrite = FileTimeValue(info.ftLastWriteTime);
    look.created = FileTimeValue(info.ftCreationTime);
    return look;
  }

  std::optional<std::uint32_t> BridgeProcess() override { return FwbridgeProcess(); }

  Delivery DeliverCode(std::uint32_t code) override {
    const FwbridgeDelivery delivery = DeliverFwbridgeCode(code);
    return {delivery.delivered, delivery.process};
  }

  void WatchAnswerFolder() override {
    orvo::ScopedChangeNotification& watch = Watch();
    if (!watch) watch.reset(::FindFirstChangeNotificationW(kAnswerFolder, FALSE, kWatchedChanges));
  }

  void WaitForChange(std::uint32_t ms) override {
    waited_ = true;
    // The folder may appear during the wait; until it does, the poll is the fallback.
    WatchAnswerFolder();
    orvo::ScopedChangeNotification& watch = Watch();
    if (!watch) {
      ::Sleep(std::min<DWORD>(ms, kFallbackPollMs));
      return;
    }
    // A kept watch may have been signalled by earlier changes: that wakes one look early.
    ::WaitForSingleObject(watch.get(), ms);
    ::FindNextChangeNotification(watch.get());
  }

  AnswerOpen OpenAnswer() override {
    // Read sharing only: refused while fwbridge still has the file open for writing.
    file_.reset(::CreateFileW(kAnswerFilePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file_) {
      found_ = true;
      return AnswerOpen::Opened;
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_SHARING_VIOLATION || IsAbsence(error)) return AnswerOpen::Busy;
    found_ = true;
    return AnswerOpen::Failed;
  }

  AnswerRead ReadOpenAnswer(std::size_t cap) override {
    AnswerRead read;
    LARGE_INTEGER size = {};
    if (!::GetFileSizeEx(file_.get(), &size) || size.QuadPart < 0) return read;
    if (static_cast<unsigned long long>(size.QuadPart) > cap) {
      read.ok = true;
      read.oversized = true;
      return read;
    }
    read.bytes.resize(static_cast<std::size_t>(size.QuadPart));
    DWORD got = 0;
    read.ok = ::ReadFile(file_.get(), read.bytes.data(), static_cast<DWORD>(read.bytes.size()), &got, nullptr) != 0;
    read.bytes.resize(read.ok ? got : 0);
    return read;
  }

  void CloseAndDeleteAnswer() override {
    file_.reset();
    ::DeleteFileW(kAnswerFilePath);
  }

  void StoreDataValue(std::uint32_t index, std::span<const std::uint8_t> bytes) override {
    const orvo::ScopedKey key = orvo::CreateKey(HKEY_CURRENT_USER, kDataKeyPath);
    if (!key) return;
    static const std::uint8_t kNothing = 0;
    orvo::WriteBinaryValue(key.get(), DataValueName(index), bytes.empty() ? &kNothing : bytes.data(), bytes.size());
  }

  std::optional<std::vector<std::uint8_t>> LoadDataValue(std::uint32_t index) override {
    const orvo::ScopedKey key = orvo::OpenKey(HKEY_CURRENT_USER, kDataKeyPath, KEY_READ | KEY_SET_VALUE);
    if (!key) return std::nullopt;
    return orvo::ReadBinaryValue(key.get(), DataValueName(index));
  }

  void DispatchAnswer(std::uint32_t wparam, std::uint32_t value) override {
    ::SendMessageW(gMessageWindow.load(), KeywatchMessageId(), wparam, static_cast<LPARAM>(value));
  }

  void ExchangeEnded(const ExchangeResult& result) override {
    orvo::history::NoteExchange(orvo::history::WindowRecorder(), result);
  }

private:
  static constexpr DWORD kWatchedChanges =
      FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE;
  static constexpr DWORD kFallbackPollMs = 1;

  orvo::ScopedChangeNotification& Watch() {
    WinChannelMemory* attached = AttachedMemory();
    return attached ? attached->watch : local_.watch;
  }

  WinChannelMemory local_;  // for a window without memory: this call remembers nothing
  orvo::ScopedFile file_;
  bool waited_ = false;  // a wait for a change ran
  bool found_ = false;   // a file was taken as this exchange's answer
};

}  // namespace

void AttachChannelMemory(HWND window) {
  // Owned by the window from here on: DetachChannelMemory frees it.
  if (!::GetPropW(window, kMemoryProperty)) {
    if (auto* memory = new (std::nothrow) WinChannelMemory()) {
      if (!::SetPropW(window, kMemoryProperty, memory)) delete memory;
    }
  }
}

void DetachChannelMemory(HWND window) {
  ::KillTimer(window, kReleaseWatchTimer);
  delete static_cast<WinChannelMemory*>(::RemovePropW(window, kMemoryProperty));
}

SentCode SendControlCode(std::uint32_t code) {
  WinChannelPort port;
  return SendCodeVia(port, code);
}

void SendUnansweredCode(std::uint32_t code) {
  WinChannelPort port;
  SendUnansweredCodeVia(port, code);
}

ExchangeResult ReadAnswer(Disposition disposition, const SentCode& sent) {
  WinChannelPort port;
  return ReadAnswerVia(port, disposition, sent);
}

ExchangeResult RunExchange(std::uint32_t code, Disposition disposition) {
  WinChannelPort port;
  return RunExchangeVia(port, code, disposition);
}

ExchangeResult RefreshDataValue(std::uint32_t code, std::uint32_t index) {
  WinChannelPort port;
  return RefreshDataValueVia(port, {code, index});
}

std::optional<std::uint8_t> QueryDataByte(std::uint32_t code, std::uint32_t index) {
  WinChannelPort port;
  return QueryDataByteVia(port, {code, index});
}

bool IsCommandType32SwitchOn() {
  WinChannelPort port;
  return IsSwitchOnVia(port);
}

void RunStartupSequence() {
  WinChannelPort port;
  RunStartupSequenceVia(port);
}

void EndStartupBudget() {
  WinChannelPort port;
  EndStartupBudgetVia(port);
}
