// See settings-console-win.h. Text goes out as UTF-8 to a pipe or file, as UTF-16 to a console.
#include "settings/settings-console-win.h"

namespace orvo::settings {

namespace {

// GetStdHandle can give null (no handle) or INVALID_HANDLE_VALUE (failure). Both mean there is no
// stream to write to.
bool Usable(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

void Write(HANDLE handle, const std::wstring& text) {
  // Empty text returns here, which also spares the zero-length conversion below.
  if (!Usable(handle) || text.empty()) return;
  DWORD mode = 0;
  DWORD written = 0;
  // GetConsoleMode succeeds only on a console handle. There WriteConsoleW takes the UTF-16
  // directly, while a pipe or file gets UTF-8 through WriteFile.
  if (::GetConsoleMode(handle, &mode)) {
    ::WriteConsoleW(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    return;
  }
  // The first call, with no buffer, returns the UTF-8 byte count. The second call fills a string
  // of exactly that size.
  const int size =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr, nullptr);
  ::WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}  // namespace

std::wstring LoadText(int id) {
  const wchar_t* text = nullptr;
  // With a buffer length of 0, LoadStringW stores a read-only pointer into the resource itself.
  // That text is not null-terminated, so the returned length bounds the copy.
  const int length =
      ::LoadStringW(::GetModuleHandleW(nullptr), static_cast<UINT>(id), reinterpret_cast<LPWSTR>(&text), 0);
  return length > 0 ? std::wstring(text, static_cast<std::size_t>(length)) : std::wstring();
}

ConsoleCli::ConsoleCli() {
  out_ = ::GetStdHandle(STD_OUTPUT_HANDLE);
  err_ = ::GetStdHandle(STD_ERROR_HANDLE);
  // A GUI program started from a console gets no handles of its own: borrow the console's.
  if ((!Usable(out_) || !Usable(err_)) && ::AttachConsole(ATTACH_PARENT_PROCESS)) {
    // console_ owns the CONOUT$ handle. out_ and err_ only borrow it, so it must outlive every
    // write.
    console_.reset(::CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!Usable(out_)) out_ = console_.get();
    if (!Usable(err_)) err_ = out_;
  }
}

void ConsoleCli::Out(const std::wstring& text) { Write(out_, text); }

void ConsoleCli::Err(const std::wstring& line) { Write(err_, line + L"\n"); }

CliPlatform::FileRead ConsoleCli::ReadFile(const std::wstring& path) {
  using Status = FileRead::Status;
  const ScopedFile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) {
    const DWORD error = ::GetLastError();
    // "File not found" and "path not found" mean Missing. Any other open error, such as access
    // denied, means Unreadable.
    return {error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Status::Missing : Status::Unreadable, {}};
  }
  LARGE_INTEGER size = {};
  if (!::GetFileSizeEx(file.get(), &size)) return {Status::Unreadable, {}};
  // The size is checked before the buffer is allocated, so an oversized file is never loaded.
  if (static_cast<std::uint64_t>(size.QuadPart) > kMaxImportBytes) return {Status::TooLarge, {}};
  FileRead result{Status::Read, std::string(static_cast<std::size_t>(size.QuadPart), '\0')};
  DWORD read = 0;
  // An empty file skips ReadFile and comes back as Read with no bytes. A short read counts as
  // Unreadable.
  if (!result.bytes.empty() &&
      (!::ReadFile(file.get(), result.bytes.data(), static_cast<DWORD>(result.bytes.size()), &read, nullptr) ||
       read != result.bytes.size())) {
    return {Status::Unreadable, {}};
  }
  return result;
}

bool ConsoleCli::WriteFile(const std::wstring& path, const std::string& bytes) {
  const ScopedFile file(
      ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  DWORD written = 0;
  // Success needs both the call to succeed and every byte to be written.
  return ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

}  // namespace orvo::settings
