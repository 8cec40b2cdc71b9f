// See settings-e2e.h.
#include "tests/e2e/settings/settings-e2e.h"

#include "common/registry-win.h"
#include "common/scoped-handle.h"

namespace settingstest {

namespace {

// Returns `arg` unchanged when it is non-empty and holds no space, tab or quote. Otherwise it
// wraps `arg` in quotes and puts a backslash before each quote, so x"y becomes "x\"y". An empty
// argument becomes a bare pair of quotes.
std::wstring Quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
    } else if (c == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
      backslashes = 0;
      out += c;
      continue;
    } else {
      backslashes = 0;
    }
    out += c;
  }
  out.append(backslashes, L'\\');
  return out + L"\"";
}

// Writes the key's values first, then recurses into each subkey, joining names with a backslash to
// build the path.
void DumpKey(HKEY key, const std::string& path, std::string& out) {
  static const char hex[] = "0123456789abcdef";
  out += "[" + path + "]\n";
  for (DWORD i = 0;; ++i) {
    wchar_t name[16384];
    DWORD nameLength = 16384, type = 0, size = 0;
    // This call passes no data buffer only to learn the value's size and type.
    if (::RegEnumValueW(key, i, name, &nameLength, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
    // The extra byte keeps the buffer non-empty for zero-length values.
    std::vector<BYTE> data(size + 1);
    // The first call overwrote `nameLength` with the name's length, so the capacity must be reset.
    nameLength = 16384;
    ::RegEnumValueW(key, i, name, &nameLength, nullptr, &type, data.data(), &size);
    out += "  " + Narrow(std::wstring(name, nameLength)) + " type " + std::to_string(type) + " size " +
           std::to_string(size) + ": ";
    // Two lowercase hex digits per byte, high half first: 0xA3 gives "a3".
    for (DWORD b = 0; b < size; ++b) {
      out += hex[data[b] >> 4];
      out += hex[data[b] & 0xF];
    }
    out += "\n";
  }
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD length = 256;
    if (::RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    const orvo::ScopedKey child = orvo::OpenKey(key, std::wstring(name, length), KEY_READ);
    // Subkeys that cannot be opened for reading are left out of the dump.
    if (child) DumpKey(child.get(), path + "\\" + Narrow(std::wstring(name, length)), out);
  }
}

}  // namespace

std::string Narrow(const std::wstring& text) {
  std::string out;
  for (const wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

ProgramRun RunSettings(const std::vector<std::wstring>& args, DWORD timeoutMs) {
  // The program's own path comes first and is quoted, since it contains spaces.
  std::wstring line = Quoted(kSettingsExe);
  for (const auto& arg : args) line += L" " + Quoted(arg);
  return e2e::RunCaptured(kSettingsExe, line, timeoutMs);
}

std::string DumpEventTree() {
  std::string out;
  const orvo::ScopedKey key = orvo::OpenKey(HKEY_CURRENT_USER, kEventKey, KEY_READ);
  if (key) DumpKey(key.get(), "Event", out);
  return out;
}

void PutValue(const std::wstring& keyUnderEvent, const std::wstring& name, DWORD type, const std::vector<BYTE>& data) {
  // Creates any missing keys on the way down. Empty data writes a zero-length value.
  const orvo::ScopedKey key = orvo::CreateKey(HKEY_CURRENT_USER, std::wstring(kEventKey) + L"\\" + keyUnderEvent);
  ::RegSetValueExW(key.get(), name.c_str(), 0, type, data.empty() ? nullptr : data.data(),
                   static_cast<DWORD>(data.size()));
}

std::vector<BYTE> SzBytes(const std::wstring& text) {
  const auto* bytes = reinterpret_cast<const BYTE*>(text.c_str());
  // Includes the terminator, so "ab" gives 6 bytes.
  return std::vector<BYTE>(bytes, bytes + (text.size() + 1) * sizeof(wchar_t));
}

std::wstring TempPath(const std::wstring& name) {
  wchar_t temp[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, temp);
  std::wstring path = temp;
  if (path.back() != L'\\') path += L'\\';
  return path + name;
}

std::string WriteTempFile(const std::wstring& name, const std::string& bytes) {
  const std::wstring path = TempPath(name);
  // CREATE_ALWAYS replaces any existing file of that name.
  const orvo::ScopedFile file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  DWORD written = 0;
  ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  return Narrow(path);
}

std::string ReadWholeFile(const std::wstring& path) {
  std::string bytes;
  const orvo::ScopedFile file(
      ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  char buffer[8192];
  DWORD read = 0;
  while (file && ::ReadFile(file.get(), buffer, sizeof(buffer), &read, nullptr) && read > 0) bytes.append(buffer, read);
  return bytes;
}

}  // namespace settingstest
