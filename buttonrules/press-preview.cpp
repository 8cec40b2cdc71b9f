// A press worked out without pressing; see press-preview.h. Nothing is decided here that
// RunButtonAction and the start rule do not decide themselves.
#include "buttonrules/press-preview.h"

#include <memory>

#include "buttonrules/button-actions-rules.h"

namespace orvo {

namespace {

// Only space and tab count as blanks.
bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// Only a to z are folded, so SameValueName ignores case for ASCII letters and compares every other
// character exactly.
wchar_t Folded(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

// UTF-16 text of registry data up to its first null.
std::wstring TextOf(const RawValue& value) {
  std::wstring text;
  // Bytes are taken as little-endian pairs; an odd last byte is dropped, and the text ends at the
  // first null, so StringValue's terminator never enters it.
  for (std::size_t i = 0; i + 1 < value.data.size(); i += 2) {
    const wchar_t c = static_cast<wchar_t>(value.data[i] | (value.data[i + 1] << 8));
    if (c == 0) break;
    text += c;
  }
  return text;
}

// The entry as keywatch's rules open it: reads come from the values, writes are only noted.
class EntryKey : public ButtonKey {
 public:
  EntryKey(const Entry& entry, const EnvironmentLookup& environment) : entry_(entry), environment_(environment) {}
  std::optional<std::wstring> ReadString(const std::wstring& name) override {
    return StringAsPressReads(entry_, name, environment_);
  }
  // Any registry type counts for Show; only the length of its data decides whether DecodeShowValue
  // gives a number.
  std::optional<std::uint32_t> ReadShow() override {
    const RawValue* show = FindValue(entry_, kShowValue);
    if (!show) return std::nullopt;
    return DecodeShowValue(show->data.data(), show->data.size());
  }
  // Always succeeds and stores nothing, so a preview never reaches the failure report and never
  // changes the entry.
  bool WriteShow(std::uint32_t) override { return true; }

 private:
  const Entry& entry_;
  const EnvironmentLookup& environment_;
};

// Stands in for the platform during a preview: the root always exists so no defaults are written,
// every open gives the entry being previewed, and a start or toggle is recorded instead of done.
class PressRecorder : public ActionPlatform {
 public:
  PressRecorder(const Entry& entry, const EnvironmentLookup& environment) : entry_(entry), environment_(environment) {}
  bool EventRootExists() override { return true; }
  void WriteDefaultEntry(const DefaultEntry&) override {}
  // The path is ignored, but RunButtonAction still computes it, so an unknown kind ends the press
  // before this is reached.
  std::unique_ptr<ButtonKey> OpenButtonKey(const std::wstring&) override {
    return std::make_unique<EntryKey>(entry_, environment_);
  }
  void StartApplication(const std::wstring& commandLine) override { started = commandLine; }
  void ShowTouchKeyboard() override { toggled = true; }
  // Showing and closing both count as a toggle; the preview does not say which one Show would
  // select.
  void CloseTouchKeyboard() override { toggled = true; }
  void ReportRegistryWriteFail() override {}

  std::optional<std::wstring> started;
  bool toggled = false;

 private:
  const Entry& entry_;
  const EnvironmentLookup& environment_;
};

// What follows the program's own text on the line.
std::wstring ArgumentsAfter(const std::wstring& line, const std::wstring& program) {
  std::size_t begin = 0;
  while (begin < line.size() && IsBlank(line[begin])) ++begin;
  std::size_t end = std::wstring::npos;
  // Quoted: the program runs to the closing quote, or to the end when none follows, so
  // "\"tool.exe\" -x" leaves "-x".
  if (begin < line.size() && line[begin] == L'"') {
    end = line.find(L'"', begin + 1);
    end = end == std::wstring::npos ? line.size() : end + 1;
  } else {
    // The longest prefix that names the program, with or without the ".exe" the rule adds.
    for (std::size_t at = begin; at <= line.size(); ++at) {
      // Each blank and the line's end is tried as a cut, and a later match replaces an earlier
      // one, so the longest matching prefix wins: "sub\\x.exe" against "C:\\Here\\sub\\x.exe"
      // matches as a tail after a backslash and leaves no arguments.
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
    // With no match, the first word is taken as the program.
    if (end == std::wstring::npos) end = line.find_first_of(L" \t", begin);
    if (end == std::wstring::npos) end = line.size();
  }
  // Blanks are trimmed from both ends of the arguments.
  std::size_t from = end;
  while (from < line.size() && IsBlank(line[from])) ++from;
  std::size_t to = line.size();
  while (to > from && IsBlank(line[to - 1])) --to;
  return line.substr(from, to - from);
}

}  // namespace

RawValue StringValue(const std::wstring& name, const std::wstring& text) {
  // UTF-16 little-endian text followed by a two-byte null.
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
  // Four bytes, low byte first.
  for (int i = 0; i < 4; ++i) value.data.push_back(static_cast<std::uint8_t>(number >> (8 * i)));
  return value;
}

bool SameValueName(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Folded(a[i]) != Folded(b[i])) return false;
  }
  return true;
}

const RawValue* FindValue(const Entry& entry, std::wstring_view name) {
  for (const auto& value : entry.values) {
    // The first value whose name matches ignoring ASCII case wins; a later value with the same
    // name is never seen.
    if (SameValueName(value.name, name)) return &value;
  }
  return nullptr;
}

std::optional<std::wstring> StringOf(const Entry& entry, const std::wstring& name) {
  const RawValue* value = FindValue(entry, name);
  // REG_SZ only; a REG_EXPAND_SZ value gives nullopt here, unlike StringAsPressReads.
  if (!value || value->type != kRegSz) return std::nullopt;
  return TextOf(*value);
}

std::optional<std::wstring> StringAsPressReads(const Entry& entry, const std::wstring& name,
                                               const EnvironmentLookup& environment) {
  const RawValue* value = FindValue(entry, name);
  if (!value) return std::nullopt;
  if (value->type == kRegSz) return TextOf(*value);
  // Expanded in one pass with the given lookup; every type other than these two reads as absent.
  if (value->type == kRegExpandSz) return ExpandEnvironment(TextOf(*value), environment);
  return std::nullopt;
}

std::wstring ExpandEnvironment(std::wstring_view text, const EnvironmentLookup& environment) {
  std::wstring out;
  std::size_t at = 0;
  // A single left-to-right pass; replaced text is never scanned again.
  while (at < text.size()) {
    const std::size_t open = text.find(L'%', at);
    if (open == std::wstring_view::npos) break;
    const std::size_t close = text.find(L'%', open + 1);
    // A '%' with no partner, and everything after it, is copied unchanged by the append below the
    // loop.
    if (close == std::wstring_view::npos) break;
    out.append(text.substr(at, open - at));
    const std::wstring name(text.substr(open + 1, close - open - 1));
    // An empty name, as in "%%", or an absent lookup is never called and counts as undefined.
    const auto value = name.empty() || !environment ? std::nullopt : environment(name);
    if (value) {
      out += *value;
      at = close + 1;
    } else {
      // The closing '%' may open the next variable.
      out.append(text.substr(open, close - open));
      at = close;
    }
  }
  out.append(text.substr(at));
  return out;
}

Consequence WhatAPressDoes(const Entry& entry, const PathProbe& world) {
  PressRecorder press(entry, world.environment);
  // The recorder runs the same RunButtonAction as a real press, so the preview selects actions by
  // the same rules.
  RunButtonAction(press, entry.kind, entry.number);
  Consequence result;
  // Checked first; a press cannot both toggle and start, since RunButtonAction returns right after
  // the toggle.
  if (press.toggled) {
    result.what = Consequence::What::TogglesKeyboard;
  } else if (press.started) {
    result.commandLine = *press.started;
    // The recorded command line is resolved against the probe to the file the start rule would
    // run.
    const ProgramLookup lookup = FindProgramThatWouldRun(*press.started, world);
    switch (lookup.found) {
      case ProgramLookup::Found::Runs:
        result.what = Consequence::What::StartsProgram;
        result.program = lookup.program;
        // Arguments are cut from the recorded line after the program text as written there, not
        // after the resolved path.
        result.arguments = ArgumentsAfter(*press.started, lookup.program);
        break;
      case ProgramLookup::Found::NotAProgram:
        result.what = Consequence::What::NothingNotAProgram;
        result.program = lookup.program;
        break;
      case ProgramLookup::Found::NotFound:
        result.what = Consequence::What::NothingNotFound;
        break;
    }
  } else if (StringAsPressReads(entry, kActionNameValue, world.environment) == std::wstring(kVirtualKeyboardAction)) {
    result.what = Consequence::What::NothingNoShow;
  }
  return result;
}

bool StartsNothing(const Consequence& consequence) {
  // Only starting a program or toggling the keyboard count as doing something; every other value
  // counts as nothing.
  return consequence.what != Consequence::What::StartsProgram && consequence.what != Consequence::What::TogglesKeyboard;
}

}  // namespace orvo
