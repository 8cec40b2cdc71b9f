// See history-cli.h.
#include "settings/history-cli.h"

#include <optional>

#include "settings/history-json.h"
#include "settings/history-words.h"

namespace orvo::settings {

namespace {

// watch false means printing the stored history once; count is set only with --watch.
struct HistoryCommand {
  bool watch = false;
  bool json = false;
  std::optional<std::uint64_t> count;
};

// Arguments may come in any order, and at most one of --history and --watch is allowed. With
// neither, watch stays false. The reason for a refusal is left in fault.
std::optional<HistoryCommand> Parse(const std::vector<std::wstring>& args, std::wstring& fault) {
  HistoryCommand command;
  bool verb = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::wstring& a = args[i];
    if (a == L"--history" || a == L"--watch") {
      if (verb) {
        fault = L"more than one command: " + a;
        return std::nullopt;
      }
      verb = true;
      command.watch = a == L"--watch";
    } else if (a == L"--json") {
      command.json = true;
    } else if (a == L"--count") {
      if (i + 1 >= args.size()) {
        fault = L"--count needs a value";
        return std::nullopt;
      }
      const std::wstring& value = args[++i];
      std::uint64_t n = 0;
      // At most nine digits keeps n at or below 999999999, so it cannot overflow. An empty value,
      // "+5" and "0" are all refused.
      bool ok = !value.empty() && value.size() <= 9;
      for (const wchar_t c : value) {
        ok = ok && c >= L'0' && c <= L'9';
        if (ok) n = n * 10 + static_cast<std::uint64_t>(c - L'0');
      }
      if (!ok || n == 0) {
        fault = L"--count needs a number from 1 to 999999999: " + value;
        return std::nullopt;
      }
      command.count = n;
    } else {
      fault = L"unknown argument: " + a;
      return std::nullopt;
    }
  }
  // Checked after the loop, so "--count 3 --watch" is accepted.
  if (command.count && !command.watch) {
    fault = L"--count goes with --watch only";
    return std::nullopt;
  }
  return command;
}

void Print(const history::Entry& entry, bool json, CliPlatform& platform) {
  if (json) {
    const std::string text = HistoryEntryJson(entry);
    platform.Out(Wide(text) + L"\n");
  } else {
    platform.Out(HistoryConsoleLine(entry) + L"\n");
  }
}

}  // namespace

// Either verb in any position marks a history command, even next to arguments that Parse will
// later refuse.
bool IsHistoryCommand(const std::vector<std::wstring>& args) {
  for (const auto& a : args) {
    if (a == L"--history" || a == L"--watch") return true;
  }
  return false;
}

int RunHistoryCommand(const std::vector<std::wstring>& args, HistorySource& source, CliPlatform& platform) {
  std::wstring fault;
  const auto command = Parse(args, fault);
  if (!command) {
    // For example, "--bogus" fills %1 in and gives "jumpdeck-settings: unknown argument: --bogus
    // (see --help)".
    platform.Err(FillIn(HistoryTextOf(HistoryText::BadArguments), {fault}));
    return kExitBadArguments;
  }
  if (!source.Open()) {
    platform.Err(HistoryTextOf(HistoryText::KeywatchNotRunning));
    return kExitKeywatchNotRunning;
  }
  // The cursor that ReadSince writes to, passed back in as the start of the next read.
  std::uint32_t next = 0;
  if (!command->watch) {
    // A read from 0 prints every stored entry once, then the command exits.
    for (const auto& entry : source.ReadSince(0, next)) Print(entry, command->json, platform);
    return kExitDone;
  }
  // Only what comes from now on.
  source.ReadSince(0xFFFFFFFFu, next);
  std::uint64_t printed = 0;
  for (;;) {
    // The result of Wait is only acted on after the new entries are printed, so entries that
    // arrive as keywatch ends still appear before the "ended" message.
    const bool alive = source.Wait();
    for (const auto& entry : source.ReadSince(next, next)) {
      Print(entry, command->json, platform);
      // printed counts across every wait, so --count 3 stops after the third entry even when the
      // entries arrive in separate batches.
      if (command->count && ++printed >= *command->count) return kExitDone;
    }
    if (!alive) {
      platform.Err(HistoryTextOf(HistoryText::KeywatchEnded));
      return kExitKeywatchNotRunning;
    }
  }
}

}  // namespace orvo::settings
