// The settings program's view of the Event tree; see event-entries.h. What a press does is
// never worked out here: keywatch's own RunButtonAction runs against the entry in memory.
#include "settings/event-entries.h"

#include <algorithm>
#include <memory>

#include "buttonrules/button-actions-rules.h"

namespace orvo::settings {

namespace {

const RawValue* Find(const Entry& entry, const std::wstring& name) {
  for (const auto& value : entry.values) {
    if (value.name == name) return &value;
  }
  return nullptr;
}

std::optional<Entry> FindEntry(EventStore& store, int kind, std::uint32_t number) {
  for (auto& entry : store.ReadEntries()) {
    if (entry.kind == kind && entry.number == number) return entry;
  }
  return std::nullopt;
}

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// The entry as keywatch's rules open it: reads come from the values, writes are only noted.
class EntryKey : public ButtonKey {
 public:
  explicit EntryKey(const Entry& entry) : entry_(entry) {}
  std::optional<std::wstring> ReadString(const std::wstring& name) override { return StringOf(entry_, name); }
  std::optional<std::uint32_t> ReadShow() override {
    const RawValue* show = Find(entry_, kShowValue);
    if (!show) return std::nullopt;
    return DecodeShowValue(show->data.data(), show->data.size());
  }
  bool WriteShow(std::uint32_t) override { return true; }

 private:
  const Entry& entry_;
};

class PressRecorder : public ActionPlatform {
 public:
  explicit PressRecorder(const Entry& entry) : entry_(entry) {}
  bool EventRootExists() override { return true; }
  void WriteDefaultEntry(const DefaultEntry&) override {}
  std::unique_ptr<ButtonKey> OpenButtonKey(const std::wstring&) override { return std::make_unique<EntryKey>(entry_); }
  void StartApplication(const std::wstring& commandLine) override { started = commandLine; }
  void ShowTouchKeyboard() override { toggled = true; }
  void CloseTouchKeyboard() override { toggled = true; }
  void ReportRegistryWriteFail() override {}

  std::optional<std::wstring> started;
  bool toggled = false;

 private:
  const Entry& entry_;
};

// What follows the program's own text on the line.
std::wstring ArgumentsAfter(const std::wstring& line, const std::wstring& program) {
  std::size_t begin = 0;
  while (begin < line.size() && IsBlank(line[begin])) ++begin;
  std::size_t end = std::wstring::npos;
  if (begin < line.size() && line[begin] == L'"') {
    end = line.find(L'"', begin + 1);
    end = end == std::wstring::npos ? line.size() : end + 1;
  } else {
    // The longest prefix that names the program, with or without the ".exe" the rule adds.
    for (std::size_t at = begin; at <= line.size(); ++at) {
      if (at != line.size() && !IsBlank(line[at])) continue;
      const std::wstring prefix = line.substr(begin, at - begin);
      if (prefix == program || prefix + L".exe" == program ||
          (program.size() > prefix.size() &&
           program.compare(program.size() - prefix.size(), prefix.size(), prefix) == 0 &&
           program[program.size() - prefix.size() - 1] == L'\\') ||
          (program.size() > prefix.size() + 4 &&
           program.compare(program.size() - prefix.size() - 4, prefix.size() + 4, prefix + L".exe") == 0)) {
        end = at;
      }
    }
    if (end == std::wstring::npos) end = line.find_first_of(L" \t", begin);
    if (end == std::wstring::npos) end = line.size();
  }
  std::size_t from = end;
  while (from < line.size() && IsBlank(line[from])) ++from;
  std::size_t to = line.size();
  while (to > from && IsBlank(line[to - 1])) --to;
  return line.substr(from, to - from);
}

}  // namespace

RawValue StringValue(const std::wstring& name, const std::wstring& text) {
  RawValue value{name, kRegSz, {}};
  for (const wchar_t c : text) {
    value.data.push_back(static_cast<std::uint8_t>(c & 0xFF));
    value.data.push_back(static_cast<std::uint8_t>((c >> 8) & 0xFF));
  }
  value.data.push_back(0);
  value.data.push_back(0);
  return value;
}

RawValue DwordValue(const std::wstring& name, std::uint32_t number) {
  RawValue value{name, kRegDword, {}};
  for (int i = 0; i < 4; ++i) value.data.push_back(static_cast<std::uint8_t>(number >> (8 * i)));
  return value;
}

std::optional<std::wstring> StringOf(const Entry& entry, const std::wstring& name) {
  const RawValue* value = Find(entry, name);
  if (!value || value->type != kRegSz) return std::nullopt;
  std::wstring text;
  for (std::size_t i = 0; i + 1 < value->data.size(); i += 2) {
    const wchar_t c = static_cast<wchar_t>(value->data[i] | (value->data[i + 1] << 8));
    if (c == 0) break;
    text += c;
  }
  return text;
}

std::wstring KindWord(int kind) { return kind == kHotKey ? L"hotkey" : L"bezel"; }

std::optional<int> KindFromWord(const std::wstring& word) {
  if (word == L"bezel") return kBezelButton;
  if (word == L"hotkey") return kHotKey;
  return std::nullopt;
}

std::optional<std::uint32_t> ParseButtonNumber(const std::wstring& text) {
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
  if (!number || ButtonKeyName(*number) != name) return std::nullopt;
  return number;
}

Consequence WhatAPressDoes(const Entry& entry, const PathProbe& probe) {
  PressRecorder press(entry);
  RunButtonAction(press, entry.kind, entry.number);
  Consequence result;
  if (press.toggled) {
    result.what = Consequence::What::TogglesKeyboard;
  } else if (press.started) {
    result.commandLine = *press.started;
    if (const auto program = ProgramThatWouldRun(*press.started, probe)) {
      result.what = Consequence::What::StartsProgram;
      result.program = *program;
      result.arguments = ArgumentsAfter(*press.started, *program);
    } else {
      result.what = Consequence::What::NothingNotFound;
    }
  } else if (StringOf(entry, kActionNameValue) == std::wstring(kVirtualKeyboardAction)) {
    result.what = Consequence::What::NothingNoShow;
  }
  return result;
}

bool StartsNothing(const Consequence& consequence) {
  return consequence.what != Consequence::What::StartsProgram && consequence.what != Consequence::What::TogglesKeyboard;
}

std::wstring ProgramTitle(const std::wstring& commandLine) {
  std::wstring line = commandLine;
  std::size_t begin = line.find_first_not_of(L" \t");
  if (begin == std::wstring::npos) return L"Program";
  std::wstring program;
  if (line[begin] == L'"') {
    const std::size_t close = line.find(L'"', begin + 1);
    program = line.substr(begin + 1, close == std::wstring::npos ? std::wstring::npos : close - begin - 1);
  } else {
    // Up to the first ".exe", or the first blank when there is none.
    const std::size_t exe = line.find(L".exe", begin);
    program = exe != std::wstring::npos ? line.substr(begin, exe + 4 - begin)
                                        : line.substr(begin, line.find_first_of(L" \t", begin) - begin);
  }
  const std::size_t slash = program.find_last_of(L"\\/:");
  if (slash != std::wstring::npos) program = program.substr(slash + 1);
  const std::size_t dot = program.find_last_of(L'.');
  if (dot != std::wstring::npos && dot > 0) program = program.substr(0, dot);
  return program.empty() ? L"Program" : program;
}

ChangeResult SetProgram(EventStore& store, int kind, std::uint32_t number, const std::wstring& commandLine,
                        const std::optional<std::wstring>& name) {
  if (name && *name == kVirtualKeyboardAction) return ChangeResult::NameSelectsKeyboard;
  std::wstring actionName = name.value_or(L"");
  if (!name) {
    const auto entry = FindEntry(store, kind, number);
    const auto present = entry ? StringOf(*entry, kActionNameValue) : std::nullopt;
    actionName =
        present && *present != kVirtualKeyboardAction && !present->empty() ? *present : ProgramTitle(commandLine);
  }
  // The program first: a reader between the two writes still sees a complete old or new action.
  if (!store.WriteValue(kind, number, StringValue(kApplicationPathValue, commandLine)) ||
      !store.WriteValue(kind, number, StringValue(kActionNameValue, actionName))) {
    return ChangeResult::WriteFailed;
  }
  return ChangeResult::Done;
}

ChangeResult SetKeyboard(EventStore& store, int kind, std::uint32_t number) {
  const auto entry = FindEntry(store, kind, number);
  const RawValue* show = entry ? Find(*entry, kShowValue) : nullptr;
  const bool readable = show && DecodeShowValue(show->data.data(), show->data.size()).has_value();
  if (!readable && !store.WriteValue(kind, number, DwordValue(kShowValue, 0))) return ChangeResult::WriteFailed;
  if (!store.WriteValue(kind, number, StringValue(kActionNameValue, kVirtualKeyboardAction)))
    return ChangeResult::WriteFailed;
  return ChangeResult::Done;
}

ChangeResult Rename(EventStore& store, int kind, std::uint32_t number, const std::wstring& name) {
  const auto entry = FindEntry(store, kind, number);
  if (!entry) return ChangeResult::NoSuchEntry;
  if (StringOf(*entry, kActionNameValue) == std::wstring(kVirtualKeyboardAction))
    return ChangeResult::KeyboardNameFixed;
  if (name == kVirtualKeyboardAction) return ChangeResult::NameSelectsKeyboard;
  return store.WriteValue(kind, number, StringValue(kActionNameValue, name)) ? ChangeResult::Done
                                                                             : ChangeResult::WriteFailed;
}

ChangeResult Remove(EventStore& store, int kind, std::uint32_t number) {
  if (!FindEntry(store, kind, number)) return ChangeResult::NoSuchEntry;
  return store.RemoveEntry(kind, number) ? ChangeResult::Done : ChangeResult::WriteFailed;
}

namespace {

std::optional<std::pair<int, std::uint32_t>> DefaultKey(const DefaultEntry& entry) {
  const std::size_t slash = entry.keyPath.find(L'\\');
  const std::wstring parent = entry.keyPath.substr(0, slash);
  const auto number = NumberFromKeyName(entry.keyPath.substr(slash + 1));
  if (!number) return std::nullopt;
  return std::make_pair(parent == L"HotKey" ? kHotKey : kBezelButton, *number);
}

}  // namespace

std::vector<Entry> DefaultEntries() {
  std::vector<Entry> entries;
  for (const auto& def : DefaultEvents()) {
    const auto key = DefaultKey(def);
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
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.kind != b.kind ? a.kind < b.kind : a.number < b.number;
  });
  return entries;
}

bool PressView::EnsureTree() {
  if (store_.RootExists()) return true;
  bool ok = true;
  for (const auto& entry : DefaultEntries()) {
    for (const auto& value : entry.values) ok = store_.WriteValue(entry.kind, entry.number, value) && ok;
  }
  return ok;
}

bool PressView::CreateEntry(int kind, std::uint32_t number) { return EnsureTree() && store_.CreateEntry(kind, number); }

bool PressView::WriteValue(int kind, std::uint32_t number, const RawValue& value) {
  return EnsureTree() && store_.WriteValue(kind, number, value);
}

bool PressView::RemoveEntry(int kind, std::uint32_t number) { return EnsureTree() && store_.RemoveEntry(kind, number); }

ChangeResult RestoreDefaults(EventStore& store) {
  bool ok = true;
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
      ok = store.WriteValue(key->first, key->second, raw) && ok;
    }
  }
  return ok ? ChangeResult::Done : ChangeResult::WriteFailed;
}

ChangeResult ReplaceAll(EventStore& store, const std::vector<Entry>& entries) {
  bool ok = true;
  for (const auto& entry : store.ReadEntries()) ok = store.RemoveEntry(entry.kind, entry.number) && ok;
  for (const auto& entry : entries) {
    ok = store.CreateEntry(entry.kind, entry.number) && ok;
    for (const auto& value : entry.values) ok = store.WriteValue(entry.kind, entry.number, value) && ok;
  }
  return ok ? ChangeResult::Done : ChangeResult::WriteFailed;
}

}  // namespace orvo::settings
