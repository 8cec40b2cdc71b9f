// See history-cli.h.
#include "settings/history/history-cli.h"

#include <optional>

#include "settings/history/history-json.h"
#include "settings/history/history-words.h"
#include "settings/settings-ids.h"

namespace orvo::settings {

namespace {

// The parsed command: watch false means --history. count is only accepted together with watch,
// which Parse checks after the loop.
struct HistoryCommand {
  bool watch = false;
  bool json = false;
  std::optional<std::uint64_t> count;
};

// Why the arguments make no command, in the table's words (the same as the other commands').
std::optional<HistoryCommand> Parse(const std::vector<std::wstring>& args, const TextSource& texts,
                                    std::wstring& fault) {
  HistoryCommand command;
  // Keeps the first verb seen so that a second one can be named in the fault.
  std::wstring verb;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::wstring& a = args[i];
    if (a == L"--history" || a == L"--watch") {
      if (!verb.empty()) {
        fault = FillIn(texts(IDS_CLI_FAULT_TWO_COMMANDS), {verb, a});
        return std::nullopt;
      }
      verb = a;
      command.watch = a == L"--watch";
    } else if (a == L"--json") {
      command.json = true;
    } else if (a == L"--count") {
      if (i + 1 >= args.size()) {
        fault = FillIn(texts(IDS_CLI_FAULT_NEEDS_VALUE), {a});
        return std::nullopt;
      }
      // Advancing i here makes the loop skip the value.
      const std::wstring& value = args[++i];
      std::uint64_t n = 0;
      // At most nine digits keeps n within 1 to 999999999, the range the fault text names; "12"
      // builds up as 1, then 12. After the first non-digit, ok stays false and n stops changing.
      bool ok = !value.empty() && value.size() <= 9;
      for (const wchar_t c : value) {
        ok = ok && c >= L'0' && c <= L'9';
        if (ok) n = n * 10 + static_cast<std::uint64_t>(c - L'0');
      }
      if (!ok || n == 0) {
        fault = FillIn(texts(IDS_HISTORY_FAULT_COUNT), {value});
        return std::nullopt;
      }
      command.count = n;
    } else {
      fault = FillIn(texts(IDS_CLI_FAULT_UNKNOWN), {a});
      return std::nullopt;
    }
  }
  // Checked after the loop so that argument order doesn't matter: "--count 3 --history" fails the
  // same way.
  if (command.count && !command.watch) {
    fault = FillIn(texts(IDS_CLI_FAULT_ONLY_WITH), {L"--count", L"--watch"});
    return std::nullopt;
  }
  return command;
}

void Print(const history::Entry& entry, bool json, CliPlatform& platform, const TextSource& texts) {
  if (json) {
    const std::string text = HistoryEntryJson(entry);
    platform.Out(Wide(text) + L"\n");
  } else {
    platform.Out(HistoryConsoleLine(entry, texts) + L"\n");
  }
}

}  // namespace

bool IsHistoryCommand(const std::vector<std::wstring>& args) {
  for (const auto& a : args) {
    if (a == L"--history" || a == L"--watch") return true;
  }
  return false;
}

int RunHistoryCommand(const std::vector<std::wstring>& args, HistorySource& source, CliPlatform& platform,
                      const TextSource& texts) {
  std::wstring fault;
  const auto command = Parse(args, texts, fault);
  if (!command) {
    // The fault is wrapped in the BadArguments text, which adds the program prefix and "(see
    // --help)", as the test lines show.
    platform.Err(FillIn(HistoryTextOf(HistoryText::BadArguments, texts), {fault}));
    return kExitBadArguments;
  }
  // Arguments are checked before Open, so a wrong command line gets exit 1 even when keywatch is
  // absent.
  if (!source.Open()) {
    platform.Err(HistoryTextOf(HistoryText::KeywatchNotRunning, texts));
    return kExitKeywatchNotRunning;
  }
  std::uint32_t next = 0;
  if (!command->watch) {
    // The whole record from sequence 0, in ReadSince's order; the cursor left in next is not used
    // afterwards.
    for (const auto& entry : source.ReadSince(0, next)) Print(entry, command->json, platform, texts);
    return kExitDone;
  }
  // Only what comes from now on.
  source.ReadSince(0xFFFFFFFFu, next);
  // The read above is made only for the cursor it leaves in next; its entries are dropped, so only
  // entries after that point get printed.
  std::uint64_t printed = 0;
  for (;;) {
    // Wait comes before the read, and its answer is held until the batch is printed, so entries
    // that arrived as keywatch ended still come out before the error line.
    const bool alive = source.Wait();
    for (const auto& entry : source.ReadSince(next, next)) {
      Print(entry, command->json, platform, texts);
      // The count is checked after each entry, so a watch can stop in the middle of a batch.
      if (command->count && ++printed >= *command->count) return kExitDone;
    }
    if (!alive) {
      platform.Err(HistoryTextOf(HistoryText::KeywatchEnded, texts));
      return kExitKeywatchNotRunning;
    }
  }
}

}  // namespace orvo::settings
