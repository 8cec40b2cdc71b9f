// The command line; see settings-cli.h. Every change is checked in full before the first
// write: a refused command leaves the Event tree as it was.
#include "settings/settings-cli.h"

#include "buttonrules/button-actions-rules.h"
#include "settings/events-json.h"
#include "settings/settings-ids.h"

namespace orvo::settings {

namespace {

// One parsed invocation. `verb` holds the single command flag that was given. `kind` and `number`
// matter only for --set, --keyboard and --remove.
struct Command {
  std::wstring verb;  // --list, --set, --keyboard, --remove, --defaults, --export, --import, --help
  bool json = false;
  bool force = false;
  // Set by --bezel or --hotkey. Parse fills in kBezelButton when neither was given, so after a
  // successful Parse it always has a value.
  std::optional<int> kind;
  // Set only by --set, --keyboard and --remove. Each of these fails in Parse when its value is
  // missing or ParseButtonNumber rejects it, so the run code dereferences `number` without
  // checking.
  std::optional<std::uint32_t> number;
  // Taken by the first --bezel or --hotkey that follows --set. "--set 5 --hotkey notepad.exe" sets
  // it. "--hotkey --set 5 notepad.exe" does not: the kind comes while no verb is set, so nothing
  // is taken, and "notepad.exe" is then rejected as an unknown argument.
  std::optional<std::wstring> commandLine;
  std::optional<std::wstring> name;
  std::wstring file;
};

// nullopt, with `fault` set, when the arguments do not make one command.
std::optional<Command> Parse(const std::vector<std::wstring>& args, const TextSource& texts, std::wstring& fault) {
  Command command;
  // Only one verb is allowed, and the fault names both verbs. For "--list --remove 3" the parse
  // fails at --remove, before its value is read.
  auto setVerb = [&](const std::wstring& verb) {
    if (!command.verb.empty()) {
      fault = FillIn(texts(IDS_CLI_FAULT_TWO_COMMANDS), {command.verb, verb});
      return false;
    }
    command.verb = verb;
    return true;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::wstring& a = args[i];
    // Consumes the following argument as this flag's value and advances `i` so the loop skips it.
    // The value is taken as it stands even when it starts with "--", so "--name --list" sets the
    // name to "--list".
    auto next = [&](std::wstring& out) {
      if (i + 1 >= args.size()) {
        fault = FillIn(texts(IDS_CLI_FAULT_NEEDS_VALUE), {a});
        return false;
      }
      out = args[++i];
      return true;
    };
    std::wstring value;
    if (a == L"--list" || a == L"--defaults" || a == L"--help") {
      if (!setVerb(a)) return std::nullopt;
    } else if (a == L"--json") {
      command.json = true;
    } else if (a == L"--force") {
      command.force = true;
    } else if (a == L"--set" || a == L"--keyboard" || a == L"--remove") {
      // setVerb runs first, so a repeated verb is reported even when its number is missing.
      if (!setVerb(a) || !next(value)) return std::nullopt;
      command.number = ParseButtonNumber(value);
      if (!command.number) {
        fault = FillIn(texts(IDS_CLI_FAULT_BAD_NUMBER), {value});
        return std::nullopt;
      }
    } else if (a == L"--bezel" || a == L"--hotkey") {
      if (command.kind) {
        fault = texts(IDS_CLI_FAULT_KIND_TWICE);
        return std::nullopt;
      }
      command.kind = a == L"--bezel" ? kBezelButton : kHotKey;
      // With --set, the command line follows the kind.
      if (command.verb == L"--set" && !command.commandLine) {
        if (!next(value)) return std::nullopt;
        command.commandLine = value;
      }
    } else if (a == L"--name") {
      if (!next(value)) return std::nullopt;
      command.name = value;
    } else if (a == L"--export" || a == L"--import") {
      if (!setVerb(a) || !next(command.file)) return std::nullopt;
    } else {
      fault = FillIn(texts(IDS_CLI_FAULT_UNKNOWN), {a});
      return std::nullopt;
    }
  }
  // The combination rules below run only after every argument has been read. This way the order of
  // flags on the line does not change which ones are accepted.
  if (command.verb.empty()) {
    fault = texts(IDS_CLI_FAULT_NO_COMMAND);
    return std::nullopt;
  }
  if (command.verb == L"--set" && !command.commandLine) {
    fault = texts(IDS_CLI_FAULT_SET_NEEDS_LINE);
    return std::nullopt;
  }
  if (command.json && command.verb != L"--list") {
    fault = FillIn(texts(IDS_CLI_FAULT_ONLY_WITH), {L"--json", L"--list"});
    return std::nullopt;
  }
  if (command.name && command.verb != L"--set") {
    fault = FillIn(texts(IDS_CLI_FAULT_ONLY_WITH), {L"--name", L"--set"});
    return std::nullopt;
  }
  if (command.force && command.verb != L"--set") {
    fault = FillIn(texts(IDS_CLI_FAULT_ONLY_WITH), {L"--force", L"--set"});
    return std::nullopt;
  }
  // These verbs name one entry by kind and number. Every other verb refuses --bezel and --hotkey.
  const bool numbered = command.verb == L"--set" || command.verb == L"--keyboard" || command.verb == L"--remove";
  if (command.kind && !numbered) {
    fault = texts(IDS_CLI_FAULT_KIND_ONLY_WITH);
    return std::nullopt;
  }
  if (!command.kind) command.kind = kBezelButton;
  return command;
}

// Reads the whole tree on each call and returns a copy of the first entry that matches both kind
// and number.
std::optional<Entry> FindEntry(EventStore& store, int kind, std::uint32_t number) {
  for (auto& entry : store.ReadEntries()) {
    if (entry.kind == kind && entry.number == number) return entry;
  }
  return std::nullopt;
}

std::wstring KindText(int kind, const TextSource& texts) {
  return texts(kind == kHotKey ? IDS_KIND_HOTKEY : IDS_KIND_BEZEL);
}

// Fills the list-line pattern with four values: kind, key name, name (empty when there is none)
// and what a press does.
std::wstring EntryLine(const Entry& entry, const Consequence& consequence, const TextSource& texts) {
  return FillIn(texts(IDS_CLI_LIST_LINE),
                {KindText(entry.kind, texts), ButtonKeyName(entry.number),
                 StringOf(entry, kActionNameValue).value_or(L""), DescribeConsequence(consequence, texts)});
}

// Lines of entries, and once, when keywatch did not answer, a note on standard error.
void OutEntries(const std::vector<Entry>& entries, const PreviewSource& preview, CliPlatform& platform,
                const TextSource& texts) {
  // Turns true when any entry's preview did not come from keywatch. The note is then printed once,
  // after all the lines.
  bool local = false;
  for (const auto& entry : entries) {
    const Consequence consequence = preview(entry);
    local = local || !consequence.byKeywatch;
    platform.Out(EntryLine(entry, consequence, texts) + L"\n");
  }
  if (local) platform.Err(texts(IDS_CLI_WORKED_OUT_HERE));
}

// Maps a refused change to its exit code and a message on standard error. Done returns 0 and
// prints nothing. WriteFailed, and any value the switch does not list, ends at the shared
// write-failed message.
int Failed(ChangeResult result, CliPlatform& platform, const TextSource& texts) {
  switch (result) {
    case ChangeResult::Done:
      return kExitDone;
    case ChangeResult::NoSuchEntry:
      platform.Err(texts(IDS_CLI_NO_SUCH_ENTRY));
      return kExitNoSuchEntry;
    case ChangeResult::KeyboardNameFixed:
      platform.Err(texts(IDS_CLI_KEYBOARD_NAME_FIXED));
      return kExitBadArguments;
    case ChangeResult::NameSelectsKeyboard:
      platform.Err(texts(IDS_CLI_NAME_SELECTS_KEYBOARD));
      return kExitBadArguments;
    case ChangeResult::WriteFailed:
      break;
  }
  platform.Err(texts(IDS_CLI_WRITE_FAILED));
  return kExitWriteFailed;
}

int RunSet(const Command& c, EventStore& store, const PreviewSource& preview, CliPlatform& platform,
           const TextSource& texts) {
  // A --name equal to the keyboard action's name is refused before anything is read or written.
  if (c.name && *c.name == kVirtualKeyboardAction) return Failed(ChangeResult::NameSelectsKeyboard, platform, texts);
  // The consequence is worked out on the entry as it will be after the change.
  const Entry after =
      WithProgram(FindEntry(store, *c.kind, *c.number).value_or(Entry{*c.kind, *c.number, {}}), *c.commandLine, c.name);
  // The preview runs on `after`, an entry not yet written. A --set that would start nothing is
  // refused before the tree is touched.
  const Consequence consequence = preview(after);
  // Without --force this returns exit code 5 and the tree stays unchanged.
  if (StartsNothing(consequence) && !c.force) {
    platform.Err(FillIn(texts(IDS_CLI_STARTS_NOTHING), {DescribeConsequence(consequence, texts)}));
    return kExitStartsNothing;
  }
  // The name written is the one taken from `after`, so what is saved is exactly the entry
  // previewed above.
  const ChangeResult result = SetProgram(store, *c.kind, *c.number, *c.commandLine, StringOf(after, kActionNameValue));
  if (result != ChangeResult::Done) return Failed(result, platform, texts);
  // Prints the previewed entry rather than re-reading the tree.
  OutEntries({after}, preview, platform, texts);
  return kExitDone;
}

}  // namespace

// Replaces "%" plus a digit 1 to 9 with the matching argument, but only when that argument exists.
// Any other "%" stays in place, such as "%0", "%3" with two arguments, or a trailing "%".
std::wstring FillIn(std::wstring pattern, const std::vector<std::wstring>& args) {
  for (std::size_t at = 0; (at = pattern.find(L'%', at)) != std::wstring::npos;) {
    if (at + 1 < pattern.size() && pattern[at + 1] >= L'1' && pattern[at + 1] <= L'9' &&
        static_cast<std::size_t>(pattern[at + 1] - L'1') < args.size()) {
      const std::wstring& arg = args[static_cast<std::size_t>(pattern[at + 1] - L'1')];
      pattern.replace(at, 2, arg);
      // Skipping past the inserted text keeps a "%" inside an argument from being filled. For
      // example, "%1 of %2" with {"a%2", "b"} gives "a%2 of b".
      at += arg.size();
    } else {
      ++at;
    }
  }
  return pattern;
}

std::wstring DescribeConsequence(const Consequence& c, const TextSource& texts) {
  switch (c.what) {
    case Consequence::What::StartsProgram:
      return c.arguments.empty() ? FillIn(texts(IDS_STARTS), {c.program})
                                 : FillIn(texts(IDS_STARTS_WITH), {c.program, c.arguments});
    case Consequence::What::TogglesKeyboard:
      return texts(IDS_TOGGLES);
    case Consequence::What::NothingNotFound:
      return texts(IDS_NOTHING_NOT_FOUND);
    case Consequence::What::NothingNoProgram:
      return texts(IDS_NOTHING_NO_PROGRAM);
    case Consequence::What::NothingNoShow:
      return texts(IDS_NOTHING_NO_SHOW);
    case Consequence::What::NothingNotAProgram:
      return FillIn(texts(IDS_NOTHING_NOT_A_PROGRAM), {c.program});
  }
  // Reached only for a value outside the enum; it gives empty text.
  return {};
}

// Any argument at all selects the command line, including an unknown one. Parse then rejects that
// argument with exit code 1, instead of the dialog opening.
bool WantsCommandLine(const std::vector<std::wstring>& args) { return !args.empty(); }

// Builds the JSON by hand, with every string passed through AppendJsonString. No entries gives
// "[]\n". Otherwise each object sits on its own line, and a comma precedes every object after the
// first.
std::string ListToJson(const std::vector<Entry>& entries, const PreviewSource& preview) {
  std::string out = "[";
  bool first = true;
  for (const auto& entry : entries) {
    const Consequence c = preview(entry);
    out += first ? "\n" : ",\n";
    first = false;
    // Any kind other than kHotKey is written as "bezel".
    out += "  {\"kind\": \"" + std::string(entry.kind == kHotKey ? "hotkey" : "bezel") +
           "\", \"number\": " + std::to_string(entry.number) + ", \"key\": ";
    AppendJsonString(out, ButtonKeyName(entry.number));
    out += ", \"name\": ";
    const auto name = StringOf(entry, kActionNameValue);
    if (name)
      AppendJsonString(out, *name);
    else
      out += "null";
    // All four "nothing" cases share the single action value "nothing".
    const char* action = c.what == Consequence::What::StartsProgram     ? "program"
                         : c.what == Consequence::What::TogglesKeyboard ? "keyboard"
                                                                        : "nothing";
    out += ", \"action\": \"" + std::string(action) + "\"";
    // "commandLine" appears only when it is non-empty. "program" and "arguments" appear only when
    // a press starts a program.
    if (!c.commandLine.empty()) {
      out += ", \"commandLine\": ";
      AppendJsonString(out, c.commandLine);
    }
    if (c.what == Consequence::What::StartsProgram) {
      out += ", \"program\": ";
      AppendJsonString(out, c.program);
      out += ", \"arguments\": ";
      AppendJsonString(out, c.arguments);
    }
    out += ", \"by\": \"" + std::string(c.byKeywatch ? "keywatch" : "settings") + "\"}";
  }
  out += first ? "]\n" : "\n]\n";
  return out;
}

int RunCommandLine(const std::vector<std::wstring>& args, EventStore& store, const PreviewSource& preview,
                   CliPlatform& platform, const TextSource& texts) {
  std::wstring fault;
  const auto command = Parse(args, texts, fault);
  if (!command) {
    // The parse fault is wrapped in the general bad-arguments message, and nothing is read from
    // the store.
    platform.Err(FillIn(texts(IDS_CLI_BAD_ARGUMENTS), {fault}));
    return kExitBadArguments;
  }
  const Command& c = *command;
  if (c.verb == L"--help") {
    platform.Out(texts(IDS_CLI_USAGE) + L"\n");
    return kExitDone;
  }
  if (c.verb == L"--list") {
    const auto entries = store.ReadEntries();
    if (c.json) {
      const std::string json = ListToJson(entries, preview);
      platform.Out(std::wstring(json.begin(), json.end()));
    } else {
      OutEntries(entries, preview, platform, texts);
    }
    return kExitDone;
  }
  if (c.verb == L"--set") return RunSet(c, store, preview, platform, texts);
  if (c.verb == L"--keyboard") {
    // After a successful write the entry is read back to print it. If it is not found, nothing is
    // printed and the exit code is still 0.
    const ChangeResult result = SetKeyboard(store, *c.kind, *c.number);
    if (result != ChangeResult::Done) return Failed(result, platform, texts);
    if (const auto entry = FindEntry(store, *c.kind, *c.number)) OutEntries({*entry}, preview, platform, texts);
    return kExitDone;
  }
  if (c.verb == L"--remove") {
    const ChangeResult result = Remove(store, *c.kind, *c.number);
    if (result != ChangeResult::Done) return Failed(result, platform, texts);
    platform.Out(FillIn(texts(IDS_CLI_REMOVED), {KindText(*c.kind, texts), ButtonKeyName(*c.number)}) + L"\n");
    return kExitDone;
  }
  if (c.verb == L"--defaults") {
    const ChangeResult result = RestoreDefaults(store);
    if (result != ChangeResult::Done) return Failed(result, platform, texts);
    platform.Out(texts(IDS_CLI_DEFAULTS_DONE) + L"\n");
    return kExitDone;
  }
  if (c.verb == L"--export") {
    // The export is built from a fresh read of the tree. If the file write fails, exit code 4 is
    // returned.
    if (!platform.WriteFile(c.file, EventsToJson(store.ReadEntries()))) {
      platform.Err(FillIn(texts(IDS_CLI_EXPORT_FAILED), {c.file}));
      return kExitWriteFailed;
    }
    platform.Out(FillIn(texts(IDS_CLI_EXPORTED), {c.file}) + L"\n");
    return kExitDone;
  }
  // --import: the whole file is checked before the first write.
  const CliPlatform::FileRead file = platform.ReadFile(c.file);
  // Missing, too large and unreadable files each give exit code 3 before any parsing.
  switch (file.status) {
    case CliPlatform::FileRead::Status::Read:
      break;
    case CliPlatform::FileRead::Status::Missing:
      platform.Err(FillIn(texts(IDS_CLI_IMPORT_MISSING), {c.file}));
      return kExitBadImport;
    case CliPlatform::FileRead::Status::TooLarge:
      platform.Err(FillIn(texts(IDS_CLI_IMPORT_TOO_LARGE), {c.file}));
      return kExitBadImport;
    case CliPlatform::FileRead::Status::Unreadable:
      platform.Err(FillIn(texts(IDS_CLI_IMPORT_UNREADABLE), {c.file}));
      return kExitBadImport;
  }
  // The whole file is parsed first. An invalid file reports the parser's error and exit code 3,
  // and nothing is written.
  const ParsedEvents parsed = EventsFromJson(file.bytes);
  if (!parsed.ok) {
    platform.Err(
        FillIn(texts(IDS_CLI_IMPORT_INVALID), {c.file, std::wstring(parsed.error.begin(), parsed.error.end())}));
    return kExitBadImport;
  }
  // All parsed entries go to the store in a single ReplaceAll call. The count printed afterwards
  // is the number of entries parsed.
  const ChangeResult result = ReplaceAll(store, parsed.entries);
  if (result != ChangeResult::Done) return Failed(result, platform, texts);
  platform.Out(FillIn(texts(IDS_CLI_IMPORTED), {c.file, std::to_wstring(parsed.entries.size())}) + L"\n");
  return kExitDone;
}

}  // namespace orvo::settings
