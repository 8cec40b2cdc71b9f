// Event tree access for the settings program; see registry-event-store-win.h.
#include "settings/registry-event-store-win.h"

#include <windows.h>

#include "buttonrules/button-actions-rules.h"
#include "common/registry-win.h"

namespace orvo::settings {

namespace {

// The entry's key under the Event root. When ButtonKeyPath gives nothing, an empty string is
// appended after the backslash.
std::wstring EntryPath(int kind, std::uint32_t number) {
  return std::wstring(kEventRootPath) + L"\\" + ButtonKeyPath(kind, number).value_or(L"");
}

// Buffers are sized from RegQueryInfoKeyW's longest value name and longest data, plus one for a
// terminator. If that query fails, the result is empty. A value whose enumeration fails is
// skipped, and the loop goes on to the next index.
std::vector<RawValue> ReadValues(HKEY key) {
  std::vector<RawValue> values;
  DWORD count = 0, longestName = 0, longestData = 0;
  if (::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &longestName, &longestData,
                         nullptr, nullptr) != ERROR_SUCCESS) {
    return values;
  }
  for (DWORD i = 0; i < count; ++i) {
    std::wstring name(longestName + 1, L'\0');
    std::vector<std::uint8_t> data(longestData + 1);
    // nameLength and size are in/out. On success they hold the name's length without its
    // terminator and the data's byte count, which the two resizes then trim to.
    DWORD nameLength = longestName + 1, type = 0, size = static_cast<DWORD>(data.size());
    if (::RegEnumValueW(key, i, name.data(), &nameLength, nullptr, &type, data.data(), &size) != ERROR_SUCCESS)
      continue;
    name.resize(nameLength);
    data.resize(size);
    values.push_back({name, type, data});
  }
  return values;
}

}  // namespace

bool RegistryEventStore::RootExists() {
  return static_cast<bool>(OpenKey(HKEY_CURRENT_USER, kEventRootPath, KEY_READ));
}

// Bezel-button entries come before hot-key entries. A missing parent key yields no entries of that
// kind. A subkey is skipped when its name is not a number to NumberFromKeyName, or when it cannot
// be opened.
std::vector<Entry> RegistryEventStore::ReadEntries() {
  std::vector<Entry> entries;
  for (const int kind : {kBezelButton, kHotKey}) {
    const std::wstring parentPath = std::wstring(kEventRootPath) + (kind == kHotKey ? L"\\HotKey" : L"\\Bezel Button");
    const ScopedKey parent = OpenKey(HKEY_CURRENT_USER, parentPath, KEY_READ);
    if (!parent) continue;
    std::vector<Entry> found;
    for (DWORD i = 0;; ++i) {
      wchar_t name[256] = {};
      DWORD length = 256;
      const LONG status = ::RegEnumKeyExW(parent.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr);
      // Only ERROR_NO_MORE_ITEMS ends the walk. Any other error skips that index.
      if (status == ERROR_NO_MORE_ITEMS) break;
      if (status != ERROR_SUCCESS) continue;
      const auto number = NumberFromKeyName(name);
      if (!number) continue;
      const ScopedKey key = OpenKey(parent.get(), name, KEY_READ);
      if (!key) continue;
      found.push_back({kind, *number, ReadValues(key.get())});
    }
    // Enumeration gives the registry's order, so each kind is sorted by number here.
    std::sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) { return a.number < b.number; });
    entries.insert(entries.end(), found.begin(), found.end());
  }
  return entries;
}

bool RegistryEventStore::CreateEntry(int kind, std::uint32_t number) {
  // True when CreateKey gives a key for the entry's path.
  return static_cast<bool>(CreateKey(HKEY_CURRENT_USER, EntryPath(kind, number)));
}

bool RegistryEventStore::WriteValue(int kind, std::uint32_t number, const RawValue& value) {
  // The entry's key is created if it is missing. Empty data is written as a null pointer with size
  // 0.
  const ScopedKey key = CreateKey(HKEY_CURRENT_USER, EntryPath(kind, number));
  if (!key) return false;
  return ::RegSetValueExW(key.get(), value.name.c_str(), 0, value.type,
                          value.data.empty() ? nullptr : value.data.data(),
                          static_cast<DWORD>(value.data.size())) == ERROR_SUCCESS;
}

bool RegistryEventStore::RemoveEntry(int kind, std::uint32_t number) {
  // Removes the entry's key together with everything under it.
  return DeleteKeyTree(HKEY_CURRENT_USER, EntryPath(kind, number));
}

}  // namespace orvo::settings
