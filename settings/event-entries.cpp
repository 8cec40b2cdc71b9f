// The settings program's view of the Event tree; see event-entries.h. What a press does is
// never worked out here: see buttonrules/press-preview.h.
#include "settings/event-entries.h"

#include <algorithm>
#include <memory>

#include "buttonrules/button-actions-rules.h"

namespace orvo::settings {

namespace {

// A linear search over a fresh ReadEntries. It returns a copy of the first entry with that kind
// and number, or nullopt.
std::optional<Entry> FindEntry(EventStore& store, int kind, std::uint32_t number) {
  for (auto& entry : store.ReadEntries()) {
    if (entry.kind == kind && entry.number == number) return entry;
  }
  return std::nullopt;
}

// The value of that name replaced (its name's spelling kept, as the registry keeps it), or added.
void Put(Entry& entry, const RawValue& value) {
  // SameValueName decides the match, and only the first value that matches is changed. Its type is
  // overwritten along with its data, so an ApplicationPath of another type takes on the type of
  // the new value.
  for (auto& present : entry.values) {
    if (SameValueName(present.name, value.name)) {
      present.type = value.type;
      present.data = value.data;
      return;
    }
  }
  entry.values.push_back(value);
}

// A Show is readable when DecodeShowValue accepts its bytes. The tests accept a DWORD and a 2-byte
// binary value, and reject an 8-byte one.
bool ShowIsReadable(const Entry& entry) {
  const RawValue* show = FindValue(entry, kShowValue);
  return show && DecodeShowValue(show->data.data(), show->data.size()).has_value();
}

// The name SetProgram gives when none is given.
std::wstring DerivedName(const Entry& entry, const std::wstring& commandLine) {
  const auto present = StringOf(entry, kActionNameValue);
  // An empty name or the keyboard name is never kept. Example: "Virtual Keyboard" with
  // "C:\Tools\player.exe -x" gives "player".
  return present && *present != kVirtualKeyboardAction && !present->empty() ? *present : ProgramTitle(commandLine);
}

}  // namespace

// Any kind other than kHotKey is reported as "bezel".
std::wstring KindWord(int kind) { return kind == kHotKey ? L"hotkey" : L"bezel"; }

std::optional<int> KindFromWord(const std::wstring& word) {
  if (word == L"bezel") return kBezelButton;
  if (word == L"hotkey") return kHotKey;
  return std::nullopt;
}

std::optional<std::uint32_t> ParseButtonNumber(const std::wstring& text) {
  // At most five digits keeps the largest value, 99999, well inside uint32, so the loop cannot
  // overflow before the range check at the end.
  if (text.empty() || text.size() > 5) return std::nullopt;
  std::uint32_t number = 0;
  for (const wchar_t c : text) {
    if (c < L'0' || c > L'9') return std::nullopt;
    number = number * 10 + static_cast<std::uint32_t>(c - L'0');
  }
  return number <= 65535 ? std::optional<std::uint32_t>(number) : std::nullopt;
}

std::optional<std::uint32_t> NumberFromKeyName(const std::wstring& name) {
  const auto number = ParseButtonNumber(name);
  // The round trip rejects names that parse but are spelled otherwise. Example: "305" gives 305,
  // whose key name is "0305", so it is rejected.
  if (!number || ButtonKeyName(*number) != name) return std::nullopt;
  return number;
}

std::wstring ProgramTitle(const std::wstring& commandLine) {
  std::wstring line = commandLine;
  std::size_t begin = line.find_first_not_of(L" \t");
  // A line that is empty or all blanks gets the title "Program".
  if (begin == std::wstring::npos) return L"Program";
  std::wstring program;
  if (line[begin] == L'"') {
    const std::size_t close = line.find(L'"', begin + 1);
    // If the closing quote is missing, the rest of the line is taken as the program.
    program = line.substr(begin + 1, close == std::wstring::npos ? std::wstring::npos : close - begin - 1);
  } else {
    // Up to the first ".exe", or the first blank when there is none.
    const std::size_t exe = line.find(L".exe", begin);
    // The ".exe" search is case-sensitive. If there is neither ".exe" nor a blank, find_first_of
    // returns npos, and substr then takes the rest of the line.
    program = exe != std::wstring::npos ? line.substr(begin, exe + 4 - begin)
                                        : line.substr(begin, line.find_first_of(L" \t", begin) - begin);
  }
  // Only the part after the last backslash, slash or colon is kept.
  const std::size_t slash = program.find_last_of(L"\\/:");
  if (slash != std::wstring::npos) program = program.substr(slash + 1);
  std::wstring extension = L".exe";
  const std::size_t dot = program.find_last_of(L'.');
  // dot > 0 keeps a name starting with its only dot, such as ".exe", whole; in that case the
  // default ".exe" stays as the extension.
  if (dot != std::wstring::npos && dot > 0) {
    extension = program.substr(dot);
    program = program.substr(0, dot);
  }
  // A line such as "C:\Tools\" or one holding just quotes leaves nothing, so it falls back to
  // "Program".
  if (program.empty()) return L"Program";
  // A derived name never turns a program into the keyboard toggle.
  if (program == kVirtualKeyboardAction) program += extension;
  return program;
}

// The Put calls follow the same values, in the same order, as SetProgram's writes, so this
// prediction can be compared value for value with what SetProgram leaves.
Entry WithProgram(Entry entry, const std::wstring& commandLine, const std::optional<std::wstring>& name) {
  const std::wstring actionName = name ? *name : DerivedName(entry, commandLine);
  Put(entry, StringValue(kApplicationPathValue, commandLine));
  Put(entry, StringValue(kActionNameValue, actionName));
  return entry;
}

// Show is put before the name, in the same order as SetKeyboard's writes.
Entry WithKeyboard(Entry entry) {
  if (!ShowIsReadable(entry)) Put(entry, DwordValue(kShowValue, 0));
  Put(entry, StringValue(kActionNameValue, kVirtualKeyboardAction));
  return entry;
}

ChangeResult SetProgram(EventStore& store, int kind, std::uint32_t number, const std::wstring& commandLine,
                        const std::optional<std::wstring>& name) {
  // This check comes before any read, so a rejected name writes nothing.
  if (name && *name == kVirtualKeyboardAction) return ChangeResult::NameSelectsKeyboard;
  // A missing entry is treated as empty, so its name comes from ProgramTitle. The first WriteValue
  // then creates the key.
  const Entry before = FindEntry(store, kind, number).value_or(Entry{kind, number, {}});
  const std::wstring actionName = name ? *name : DerivedName(before, commandLine);
  // The program first: a reader between the two writes still sees a complete old or new action.
  if (!store.WriteValue(kind, number, StringValue(kApplicationPathValue, commandLine)) ||
      !store.WriteValue(kind, number, StringValue(kActionNameValue, actionName))) {
    // If the first write fails, the second is not attempted.
    return ChangeResult::WriteFailed;
  }
  return ChangeResult::Done;
}

ChangeResult SetKeyboard(EventStore& store, int kind, std::uint32_t number) {
  const auto entry = FindEntry(store, kind, number);
  // Show is written as DWORD 0 only when the entry is missing or its Show cannot be read; a
  // readable Show is kept as it is.
  if (!(entry && ShowIsReadable(*entry)) && !store.WriteValue(kind, number, DwordValue(kShowValue, 0)))
    return ChangeResult::WriteFailed;
  if (!store.WriteValue(kind, number, StringValue(kActionNameValue, kVirtualKeyboardAction)))
    return ChangeResult::WriteFailed;
  return ChangeResult::Done;
}

ChangeResult Rename(EventStore& store, int kind, std::uint32_t number, const std::wstring& name) {
  const auto entry = FindEntry(store, kind, number);
  if (!entry) return ChangeResult::NoSuchEntry;
  // This check comes first, so renaming a keyboard entry reports KeyboardNameFixed even when the
  // new name is the keyboard name itself.
  if (StringOf(*entry, kActionNameValue) == std::wstring(kVirtualKeyboardAction))
    return ChangeResult::KeyboardNameFixed;
  if (name == kVirtualKeyboardAction) return ChangeResult::NameSelectsKeyboard;
  return store.WriteValue(kind, number, StringValue(kActionNameValue, name)) ? ChangeResult::Done
                                                                             : ChangeResult::WriteFailed;
}

ChangeResult Remove(EventStore& store, int kind, std::uint32_t number) {
  // Checking for the entry first makes a missing entry report NoSuchEntry instead of depending on
  // what RemoveEntry answers.
  if (!FindEntry(store, kind, number)) return ChangeResult::NoSuchEntry;
  return store.RemoveEntry(kind, number) ? ChangeResult::Done : ChangeResult::WriteFailed;
}

namespace {

std::optional<std::pair<int, std::uint32_t>> DefaultKey(const DefaultEntry& entry) {
  // If there is no backslash, slash is npos and slash + 1 wraps to 0, so the whole path is read as
  // the key name.
  const std::size_t slash = entry.keyPath.find(L'\\');
  const std::wstring parent = entry.keyPath.substr(0, slash);
  const auto number = NumberFromKeyName(entry.keyPath.substr(slash + 1));
  if (!number) return std::nullopt;
  // Any parent other than "HotKey" is taken to be a bezel button.
  return std::make_pair(parent == L"HotKey" ? kHotKey : kBezelButton, *number);
}

}  // namespace

std::vector<Entry> DefaultEntries() {
  std::vector<Entry> entries;
  for (const auto& def : DefaultEvents()) {
    const auto key = DefaultKey(def);
    // A default whose key name is not a button's key name is skipped.
    if (!key) continue;
    Entry entry{key->first, key->second, {}};
    for (const auto& value : def.values) {
      entry.values.push_back(std::holds_alternative<std::uint32_t>(value.data)
                                 ? DwordValue(value.name, std::get<std::uint32_t>(value.data))
                                 : StringValue(value.name, std::get<std::wstring>(value.data)));
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<Entry> PressView::ReadEntries() {
  if (store_.RootExists()) return store_.ReadEntries();
  auto entries = DefaultEntries();
  // The defaults are sorted by kind, then number, to give the order EventStore::ReadEntries
  // promises. stable_sort keeps entries with equal keys in the defaults' order.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.kind != b.kind ? a.kind < b.kind : a.number < b.number;
  });
  return entries;
}

bool PressView::EnsureTree() {
  if (store_.RootExists()) return true;
  bool ok = true;
  for (const auto& entry : DefaultEntries()) {
    // The write is placed before && so that it happens even after an earlier failure. Every
    // default value is attempted, and ok records whether all of them succeeded.
    for (const auto& value : entry.values) ok = store_.WriteValue(entry.kind, entry.number, value) && ok;
  }
  return ok;
}

// A change is attempted only once the tree exists, whether it was there already or EnsureTree has
// just written the defaults.
bool PressView::CreateEntry(int kind, std::uint32_t number) { return EnsureTree() && store_.CreateEntry(kind, number); }

bool PressView::WriteValue(int kind, std::uint32_t number, const RawValue& value) {
  return EnsureTree() && store_.WriteValue(kind, number, value);
}

bool PressView::RemoveEntry(int kind, std::uint32_t number) { return EnsureTree() && store_.RemoveEntry(kind, number); }

ChangeResult RestoreDefaults(EventStore& store) {
  bool ok = true;
  // Only entries that are not defaults are removed. The default keys stay, so values of other
  // names inside them survive.
  for (const auto& entry : store.ReadEntries()) {
    bool isDefault = false;
    for (const auto& def : DefaultEvents()) {
      if (DefaultKey(def) == std::make_pair(entry.kind, entry.number)) isDefault = true;
    }
    if (!isDefault) ok = store.RemoveEntry(entry.kind, entry.number) && ok;
  }
  for (const auto& def : DefaultEvents()) {
    const auto key = DefaultKey(def);
    if (!key) continue;
    for (const auto& value : def.values) {
      const RawValue raw = std::holds_alternative<std::uint32_t>(value.data)
                               ? DwordValue(value.name, std::get<std::uint32_t>(value.data))
                               : StringValue(value.name, std::get<std::wstring>(value.data));
      // Only the default values' names are written; anything else already in the key is left
      // alone.
      ok = store.WriteValue(key->first, key->second, raw) && ok;
    }
  }
  return ok ? ChangeResult::Done : ChangeResult::WriteFailed;
}

ChangeResult ReplaceAll(EventStore& store, const std::vector<Entry>& entries) {
  bool ok = true;
  // Every entry is removed first, so nothing outside `entries` remains. Later steps still run
  // after a failure.
  for (const auto& entry : store.ReadEntries()) ok = store.RemoveEntry(entry.kind, entry.number) && ok;
  for (const auto& entry : entries) {
    // CreateEntry is called so that an entry with no values still ends up existing.
    ok = store.CreateEntry(entry.kind, entry.number) && ok;
    for (const auto& value : entry.values) ok = store.WriteValue(entry.kind, entry.number, value) && ok;
  }
  return ok ? ChangeResult::Done : ChangeResult::WriteFailed;
}

}  // namespace orvo::settings
