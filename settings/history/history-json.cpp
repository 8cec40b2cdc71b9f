// See history-json.h. nlohmann::json writes the text, so every string is escaped properly;
// texts from the record are cut to their fields and replaced where not valid UTF-8.
#include "settings/history/history-json.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include <nlohmann/json.hpp>

namespace orvo::settings {

namespace {

using history::Entry;
using history::ExchangeResult;
using history::Outcome;
using history::TriggerKind;

// Names for the JSON "kind"; a value outside the switch gives "unknown" rather than an empty
// string.
const char* TriggerName(TriggerKind kind) {
  switch (kind) {
    case TriggerKind::FirmwareEvent:
      return "firmware-event";
    case TriggerKind::ExternalEvent:
      return "external-event";
    case TriggerKind::Message:
      return "message";
    case TriggerKind::Resume:
      return "resume";
    case TriggerKind::Session:
      return "session";
    case TriggerKind::DisplayChange:
      return "display-change";
    case TriggerKind::Startup:
      return "startup";
  }
  return "unknown";
}

// Held is written as "not-sent", the same as NotSent, so the JSON does not tell the two apart.
const char* ResultName(ExchangeResult result) {
  switch (result) {
    case ExchangeResult::Answered:
      return "answered";
    case ExchangeResult::NoAnswer:
      return "no-answer";
    case ExchangeResult::NotSent:
    case ExchangeResult::Held:
      return "not-sent";
    case ExchangeResult::Unreadable:
      return "unreadable";
    case ExchangeResult::TooLong:
      return "too-long";
    case ExchangeResult::Sent:
      return "sent";
  }
  return "unknown";
}

const char* OutcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::Nothing:
      return "nothing";
    case Outcome::Started:
      return "started";
    case Outcome::StartFailed:
      return "start-failed";
    case Outcome::KeyboardShown:
      return "keyboard-shown";
    case Outcome::KeyboardClosed:
      return "keyboard-closed";
    case Outcome::NoEntry:
      return "no-entry";
    case Outcome::NoProgram:
      return "no-program";
    case Outcome::AdaptalertStarted:
      return "adaptalert-started";
    case Outcome::Rotation:
      return "rotation";
    case Outcome::DroppedLocked:
      return "dropped-locked";
  }
  return "unknown";
}

// What the rule chose: the action, and for nothing the reason.
std::optional<nlohmann::json> ChoiceJson(const Entry& entry) {
  // None leaves out the "choice" key entirely. The three "nothing" choices share action "nothing"
  // and differ in "reason". Only Program and StartRuleFoundNone carry the command line.
  switch (entry.choice) {
    case history::RuleChoice::None:
      return std::nullopt;
    case history::RuleChoice::Program:
      return nlohmann::json{{"action", "program"}, {"commandLine", std::string(history::FieldText(entry.commandLine))}};
    case history::RuleChoice::Keyboard:
      return nlohmann::json{{"action", "keyboard"}};
    case history::RuleChoice::NoEntry:
      return nlohmann::json{{"action", "nothing"}, {"reason", "no-entry"}};
    case history::RuleChoice::NoApplicationPath:
      return nlohmann::json{{"action", "nothing"}, {"reason", "no-application-path"}};
    case history::RuleChoice::StartRuleFoundNone:
      return nlohmann::json{{"action", "nothing"},
                            {"reason", "no-program-found"},
                            {"commandLine", std::string(history::FieldText(entry.commandLine))}};
  }
  return std::nullopt;
}

// Copies the field's text as far as FieldText delimits it.
std::string Text(std::span<const char> field) { return std::string(history::FieldText(field)); }

// Two lowercase hex digits per byte, high nibble first: bytes 0x69 and 0x21 give "6921", and a
// count of 0 gives "".
std::string Hex(const std::uint8_t* bytes, std::size_t count) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

// Message triggers carry wparam and lparam as an object. Display changes and start-up get a null
// value. Every other kind gets its single number.
nlohmann::json TriggerJson(const Entry& entry) {
  nlohmann::json trigger = {{"kind", TriggerName(entry.trigger)}};
  switch (entry.trigger) {
    case TriggerKind::Message:
      trigger["value"] = {{"wparam", entry.triggerValue}, {"lparam", entry.triggerLparam}};
      break;
    case TriggerKind::DisplayChange:
    case TriggerKind::Startup:
      trigger["value"] = nullptr;
      break;
    default:
      trigger["value"] = entry.triggerValue;
      break;
  }
  return trigger;
}

}  // namespace

std::string UtcTimeText(std::uint64_t ms) {
  // Days to civil date (proleptic Gregorian), after Howard Hinnant's algorithm.
  const std::uint64_t seconds = ms / 1000;
  const auto days = static_cast<std::int64_t>(seconds / 86400);
  const std::uint64_t secondOfDay = seconds % 86400;
  // Shifts the count so that day 0 is 0000-03-01, 719468 days before 1970-01-01. Years then run
  // from March to February, which puts the leap day at the end of a year.
  const std::int64_t z = days + 719468;
  // 146097 days make one 400-year era; for ms 0, z is 719468, giving era 4 and dayOfEra 135080.
  const std::int64_t era = z / 146097;
  const std::int64_t dayOfEra = z - era * 146097;
  // The three divisions take out leap days so that dividing by 365 gives the year of the era:
  // dayOfEra 135080 gives 369, and then dayOfYear is 306.
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Month index counted from March: dayOfYear 306 gives mp 10, which yields day 1 and month 1.
  const std::int64_t mp = (5 * dayOfYear + 2) / 153;
  const std::int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the next civil year: 369 + 4 × 400 + 1 = 1970.
  const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  char text[96];
  std::snprintf(text, sizeof(text), "%04lld-%02lld-%02lldT%02llu:%02llu:%02llu.%03lluZ", static_cast<long long>(year),
                static_cast<long long>(month), static_cast<long long>(day),
                static_cast<unsigned long long>(secondOfDay / 3600),
                static_cast<unsigned long long>(secondOfDay / 60 % 60),
                static_cast<unsigned long long>(secondOfDay % 60), static_cast<unsigned long long>(ms % 1000));
  return text;
}

std::string HistoryEntryJson(const history::Entry& entry) {
  // Built as an object and written with indent -1, which prints it compact on one line without a
  // break, one line per entry.
  nlohmann::json out;
  out["time"] = UtcTimeText(entry.timeMs);
  out["sequence"] = entry.ordinal;
  out["trigger"] = TriggerJson(entry);
  nlohmann::json exchanges = nlohmann::json::array();
  // exchangeCount can be larger than the stored array. Only the first kMaxExchanges are written,
  // and the rest are counted in "exchangesNotKept", which appears only when some were dropped.
  const std::size_t kept = std::min<std::size_t>(entry.exchangeCount, history::kMaxExchanges);
  for (std::size_t i = 0; i < kept; ++i) {
    const history::Exchange& exchange = entry.exchanges[i];
    nlohmann::json item = {{"code", exchange.code}, {"result", ResultName(exchange.result)}};
    if (exchange.result == ExchangeResult::Answered) {
      // The hex holds at most kAnswerBytesKept bytes, while "length" is the full answer length, so
      // for a long answer the hex is shorter than the length says.
      item["answer"] = Hex(exchange.bytes, std::min<std::size_t>(exchange.kept, history::kAnswerBytesKept));
      item["length"] = exchange.length;
    }
    exchanges.push_back(std::move(item));
  }
  out["exchanges"] = std::move(exchanges);
  if (entry.exchangeCount > kept) out["exchangesNotKept"] = entry.exchangeCount - kept;
  // Entries with no button, such as start-up or a firmware event without one, get no "button" key
  // at all.
  if (entry.buttonKind != history::ButtonKind::None) {
    nlohmann::json button = {{"kind", entry.buttonKind == history::ButtonKind::Hotkey ? "hotkey" : "bezel"},
                             {"number", entry.buttonNumber}};
    const std::string key = Text(entry.eventKey);
    // An empty key is left out. actionName depends on the flag instead, so a name that was read
    // but is empty still appears as "".
    if (!key.empty()) button["key"] = key;
    if (entry.flags & history::kEntryActionNameRead) button["actionName"] = Text(entry.actionName);
    if (auto choice = ChoiceJson(entry)) button["choice"] = std::move(*choice);
    out["button"] = std::move(button);
  }
  // Only Started, StartFailed and Rotation add fields. Every other outcome writes just "result",
  // including AdaptalertStarted even when program is set.
  nlohmann::json outcome = {{"result", OutcomeName(entry.outcome)}};
  switch (entry.outcome) {
    case Outcome::Started:
      outcome["program"] = Text(entry.program);
      if (entry.pid != 0) outcome["pid"] = entry.pid;  // a start through the shell names no process
      break;
    case Outcome::StartFailed:
      outcome["program"] = Text(entry.program);
      outcome["error"] = entry.error;
      outcome["message"] = Text(entry.message);
      break;
    case Outcome::Rotation:
      outcome["orientation"] = entry.rotationTarget;
      outcome["answer"] = entry.displayAnswer;
      break;
    default:
      break;
  }
  out["outcome"] = std::move(outcome);
  // Texts from the record are cut at character boundaries, but a damaged one is replaced
  // rather than refused.
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace orvo::settings
