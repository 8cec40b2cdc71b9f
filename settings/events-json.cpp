// The export file's writer and its strict reader; see events-json.h.
#include "settings/events-json.h"

#include <set>
#include <variant>

#include <nlohmann/json.hpp>

#include "buttonrules/button-actions-rules.h"

namespace orvo::settings {

namespace {
// The format word written at the top of every export; EventsFromJson refuses a document whose
// "format" is any other word.
constexpr char kFormat[] = "orvo-jumpdeck-events";
}  // namespace

void AppendJsonString(std::string& out, const std::wstring& text) {
  static const char hex[] = "0123456789abcdef";
  out += '"';
  for (const wchar_t wc : text) {
    const auto c = static_cast<std::uint32_t>(wc);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      out += "\\u";
      // Shifts of 12, 8, 4 and 0 give four digits, most significant first: 0x65e5 becomes "65e5".
      for (int shift = 12; shift >= 0; shift -= 4) out += hex[(c >> shift) & 0xF];
    }
  }
  out += '"';
}

namespace {

bool IsHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Text when the data is valid UTF-16 ending in its one null, with no other null inside; any
// other string goes out as hex, as a JSON reader refuses a lone surrogate.
std::optional<std::wstring> CleanString(const RawValue& value) {
  // Only type 1 data with at least one whole two-byte unit can be text. Anything else returns
  // nullopt and the writer tries dword, then hex.
  if (value.type != kRegSz || value.data.size() < 2 || value.data.size() % 2 != 0) return std::nullopt;
  std::wstring text;
  for (std::size_t i = 0; i < value.data.size(); i += 2) {
    // Builds a unit from two bytes, low byte first: {0x3D, 0xD8} gives 0xD83D.
    const wchar_t c = static_cast<wchar_t>(value.data[i] | (value.data[i + 1] << 8));
    if (c == 0) {
      // A null ends the text only when it is the last unit and does not follow an unpaired high
      // surrogate. Inner hits a null at i = 2 while its size is 8, so it goes out as hex.
      if (i + 2 != value.data.size() || (!text.empty() && IsHighSurrogate(text.back()))) return std::nullopt;
      return text;
    }
    // pairs is true exactly when the previous unit is an open high surrogate. The current unit
    // must then be a low surrogate, and a low surrogate may appear nowhere else.
    const bool pairs = !text.empty() && IsHighSurrogate(text.back());
    if (pairs != IsLowSurrogate(c)) return std::nullopt;
    text += c;
  }
  // The data ran out without a null, as with NoNull, so it is not a terminated string.
  return std::nullopt;
}

using Json = nlohmann::json;
using JsonObject = Json::object_t;
using JsonArray = Json::array_t;

// The most objects and arrays that may be open at once; DocumentCheck's Open refuses the 17th.
constexpr std::size_t kMaxDepth = 16;

// One pass over the text before the tree is built: the library keeps the last of two equal
// field names, the export never has any, and a deep nesting is no export either.
class DocumentCheck final : public nlohmann::json_sax<Json> {
 public:
  // The reason parsing stopped, set by key, parse_error or Open; it stays empty if the library
  // fails without calling them.
  std::string error;

  // Scalars are accepted as they are: this pass checks only structure and field names, and the
  // typed checks come later in Reader.
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return Open(); }
  // fields_.back() holds the names seen in the innermost open container. Names are compared
  // exactly, so "a" and "A" pass here; returning false stops sax_parse.
  bool key(string_t& name) override {
    if (fields_.back().insert(name).second) return true;
    error = "field \"" + Printable(name) + "\" twice";
    return false;
  }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override { return Open(); }
  bool end_array() override { return Close(); }
  // The library's error text can hold bytes from the input, so it goes through Printable before it
  // reaches the reason.
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& fault) override {
    error = "not JSON or not UTF-8 at byte " + std::to_string(position) + ": " + Printable(fault.what());
    return false;
  }

  // ASCII as it is, anything else as '?': the text of a damaged file goes to a console.
  static std::string Printable(const std::string& text) {
    std::string out;
    for (const char c : text) out += c >= 0x20 && c < 0x7f ? c : '?';
    return out;
  }

 private:
  // Refuses once 16 containers are open, so 40 '[' fail at the 17th, before any tree is built.
  bool Open() {
    if (fields_.size() >= kMaxDepth) {
      error = "nesting too deep";
      return false;
    }
    fields_.emplace_back();
    return true;
  }
  // Pairs with Open, so fields_ always mirrors the chain of open containers.
  bool Close() {
    fields_.pop_back();
    return true;
  }
  std::vector<std::set<std::string>> fields_;
};

// UTF-16 of text that the library has already checked to be well-formed UTF-8.
std::wstring Utf16(const std::string& text) {
  std::wstring out;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the number of continuation bytes: below 0x80 none, up to 0xDF one, up to
    // 0xEF two, otherwise three. This relies on the library's earlier rejection of invalid leads.
    const int more = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    // 0x3F >> more keeps the lead's payload bits (0x1F, 0x0F, 0x07). For C3 A9: 0xC3 & 0x1F = 3,
    // then (3 << 6) | 0x29 = 0xE9.
    std::uint32_t cp = more == 0 ? c : c & (0x3F >> more);
    for (int k = 1; k <= more && i + k < text.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += static_cast<std::size_t>(more) + 1;
    // A code point above U+FFFF becomes a surrogate pair. U+1F600 minus 0x10000 is 0xF600; 0xF600
    // >> 10 = 0x3D gives 0xD83D, and 0xF600 & 0x3FF = 0x200 gives 0xDE00.
    if (cp > 0xFFFF) {
      cp -= 0x10000;
      out += static_cast<wchar_t>(0xD800 + (cp >> 10));
      out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<wchar_t>(cp);
    }
  }
  return out;
}

// Field access that records the first fault.
class Reader {
 public:
  // Only the first fault is kept, so the reason names the earliest problem found even though
  // reading may go on.
  std::string error;
  // Returns a pointer into object, which is valid as long as the parsed document is. nullptr means
  // the field is missing and that fault has been recorded.
  const Json* Field(const JsonObject& object, const char* name, const std::string& where) {
    const auto found = object.find(name);
    if (found != object.end()) return &found->second;
    Fault(where + ": \"" + name + "\" is missing");
    return nullptr;
  }
  bool OnlyFields(const JsonObject& object, std::set<std::string> allowed, const std::string& where) {
    for (const auto& field : object) {
      if (!allowed.count(field.first))
        return Fault(where + ": unknown field \"" + DocumentCheck::Printable(field.first) + "\"");
    }
    return true;
  }
  // Object, Array, Text and Whole pass a nullptr from Field through without a second fault, so
  // "missing" is what gets reported.
  const JsonObject* Object(const Json* json, const std::string& where) {
    if (json && json->is_object()) return json->get_ptr<const JsonObject*>();
    if (json) Fault(where + " is not an object");
    return nullptr;
  }
  const JsonArray* Array(const Json* json, const std::string& where) {
    if (json && json->is_array()) return json->get_ptr<const JsonArray*>();
    if (json) Fault(where + " is not an array");
    return nullptr;
  }
  std::optional<std::wstring> Text(const Json* json, const std::string& where) {
    if (json && json->is_string()) return Utf16(*json->get_ptr<const std::string*>());
    if (json) Fault(where + " is not a string");
    return std::nullopt;
  }
  // Accepts an unsigned, a non-negative signed integer or a float with no fraction, up to max: 2.0
  // reads as 2, while 1.5 and -1 fail.
  std::optional<std::uint32_t> Whole(const Json* json, std::uint32_t max, const std::string& where) {
    if (json && json->is_number_unsigned() && json->get<std::uint64_t>() <= max)
      return static_cast<std::uint32_t>(json->get<std::uint64_t>());
    if (json && json->is_number_integer() && json->get<std::int64_t>() >= 0 &&
        json->get<std::int64_t>() <= static_cast<std::int64_t>(max))
      return static_cast<std::uint32_t>(json->get<std::int64_t>());
    if (json && json->is_number_float()) {
      const double d = json->get<double>();
      if (d >= 0 && d <= max && d == static_cast<double>(static_cast<std::uint32_t>(d)))
        return static_cast<std::uint32_t>(d);
    }
    if (json) Fault(where + " is not a whole number from 0 to " + std::to_string(max));
    return std::nullopt;
  }
  // Returns false so callers can write "return Fault(...)".
  bool Fault(const std::string& what) {
    if (error.empty()) error = what;
    return false;
  }
};

// Both name and type are read before either is tested, so with both bad only the first fault
// survives.
std::optional<RawValue> ReadValue(Reader& r, const Json& json, const std::string& where) {
  const JsonObject* object = r.Object(&json, where);
  if (!object) return std::nullopt;
  const auto name = r.Text(r.Field(*object, "name", where), where + " name");
  const auto type = r.Whole(r.Field(*object, "type", where), 0xFFFFFFFF, where + " type");
  if (!name || !type) return std::nullopt;
  RawValue value{*name, *type, {}};
  // Label for this value's faults; its name is shown in ASCII, with any other unit as '?'.
  std::string at = where + " \"";
  for (const wchar_t c : *name) at += c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?';
  at += "\"";
  int forms = 0;
  // Counts the data fields. Exactly one is needed, so both text and hex together, or neither, is a
  // fault.
  for (const auto& field : *object) forms += field.first == "text" || field.first == "dword" || field.first == "hex";
  if (forms != 1) {
    r.Fault(at + ": exactly one of \"text\", \"dword\", \"hex\" is needed");
    return std::nullopt;
  }
  // Runs after the form count, so a value with no data field is reported for that rather than for
  // an unknown field.
  if (!r.OnlyFields(*object, {"name", "type", "text", "dword", "hex"}, at)) return std::nullopt;
  // Only one data field is present, so value.data is set exactly once.
  for (const auto& field : *object) {
    if (field.first == "text") {
      if (*type != kRegSz) {
        r.Fault(at + ": \"text\" is for type 1 only");
        return std::nullopt;
      }
      const auto text = r.Text(&field.second, at + " text");
      if (!text) return std::nullopt;
      if (text->find(L'\0') != std::wstring::npos) {
        r.Fault(at + ": text holds a null");
        return std::nullopt;
      }
      // Takes the bytes StringValue builds for this text and drops its empty name, so text data is
      // encoded the same way everywhere.
      value.data = StringValue(L"", *text).data;
    } else if (field.first == "dword") {
      if (*type != kRegDword) {
        r.Fault(at + ": \"dword\" is for type 4 only");
        return std::nullopt;
      }
      const auto number = r.Whole(&field.second, 0xFFFFFFFF, at + " dword");
      if (!number) return std::nullopt;
      value.data = DwordValue(L"", *number).data;
    } else if (field.first == "hex") {
      const auto hex = r.Text(&field.second, at + " hex");
      if (!hex) return std::nullopt;
      if (hex->size() % 2 != 0) {
        r.Fault(at + ": odd number of hex digits");
        return std::nullopt;
      }
      for (std::size_t i = 0; i < hex->size(); i += 2) {
        int byte = 0;
        for (int k = 0; k < 2; ++k) {
          const wchar_t h = (*hex)[i + k];
          // Only lowercase digits, as the writer produces them: "AB" is refused, and so is "abc"
          // because its length is odd.
          const int digit = h >= L'0' && h <= L'9' ? h - L'0' : h >= L'a' && h <= L'f' ? h - L'a' + 10 : -1;
          if (digit < 0) {
            r.Fault(at + ": hex holds other than 0-9 a-f");
            return std::nullopt;
          }
          byte = byte * 16 + digit;
        }
        value.data.push_back(static_cast<std::uint8_t>(byte));
      }
    }
  }
  return value;
}

}  // namespace

// The layout is fixed: one entry per line, one value per line and ", " between fields. The tests
// search for these exact spellings, and reading an export back must yield equal entries.
std::string EventsToJson(const std::vector<Entry>& entries) {
  static const char hex[] = "0123456789abcdef";
  std::string out = "{\n  \"format\": \"" + std::string(kFormat) + "\",\n  \"version\": 1,\n  \"entries\": [";
  bool firstEntry = true;
  for (const auto& entry : entries) {
    out += firstEntry ? "\n" : ",\n";
    firstEntry = false;
    // Any kind other than kHotKey is written as "bezel".
    out += "    {\"kind\": \"" + std::string(entry.kind == kHotKey ? "hotkey" : "bezel") +
           "\", \"number\": " + std::to_string(entry.number) + ", \"values\": [";
    bool firstValue = true;
    for (const auto& value : entry.values) {
      out += firstValue ? "\n" : ",\n";
      firstValue = false;
      out += "      {\"name\": ";
      AppendJsonString(out, value.name);
      out += ", \"type\": " + std::to_string(value.type) + ", ";
      // Clean text is tried first, then a dword only for type 4 with exactly four bytes, and
      // everything else, including Show2 with type 4 and three bytes, goes out as hex.
      if (const auto text = CleanString(value)) {
        out += "\"text\": ";
        AppendJsonString(out, *text);
      } else if (value.type == kRegDword && value.data.size() == 4) {
        // Little-endian bytes; byte 3 is cast first so that 0xFF << 24 is computed unsigned.
        const std::uint32_t n = value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) |
                                (static_cast<std::uint32_t>(value.data[3]) << 24);
        out += "\"dword\": " + std::to_string(n);
      } else {
        out += "\"hex\": \"";
        for (const std::uint8_t b : value.data) {
          out += hex[b >> 4];
          out += hex[b & 0xF];
        }
        out += '"';
      }
      out += '}';
    }
    // An empty "values" closes on the same line as "values": [.
    out += firstValue ? "]}" : "\n    ]}";
  }
  // An empty "entries" closes on the same line as "entries": [.
  out += firstEntry ? "]\n}\n" : "\n  ]\n}\n";
  return out;
}

// Two passes: DocumentCheck sees the raw text for duplicate names, depth, syntax and UTF-8, then
// the tree is built and Reader checks the fields. On any fault the result has ok false, no entries
// and one reason.
ParsedEvents EventsFromJson(const std::string& text) {
  ParsedEvents result;
  DocumentCheck check;
  // strict true refuses text after the document ("]} x"), and ignore_comments false makes a
  // comment a syntax error.
  if (!Json::sax_parse(text, &check, nlohmann::detail::input_format_t::json, true, false)) {
    // If the library fails without calling a callback, the general reason is used.
    result.error = check.error.empty() ? "not JSON" : check.error;
    return result;
  }
  // Exceptions are off, so a failure shows up as a discarded value rather than a throw.
  const Json document = Json::parse(text, nullptr, false);
  if (document.is_discarded()) {
    result.error = "not JSON";
    return result;
  }
  Reader r;
  const JsonObject* root = r.Object(&document, "the document");
  // Unknown fields are checked before the known ones are read, so an extra field is reported
  // before a missing one.
  if (root && r.OnlyFields(*root, {"format", "version", "entries"}, "the document")) {
    const auto format = r.Text(r.Field(*root, "format", "the document"), "\"format\"");
    // Any version up to 1000 reads as a number and is then refused by name: 2 gives "\"version\" 2
    // is not known", while 1001 gives the whole-number fault.
    const auto version = r.Whole(r.Field(*root, "version", "the document"), 1000, "\"version\"");
    const JsonArray* entries = r.Array(r.Field(*root, "entries", "the document"), "\"entries\"");
    if (format && *format != L"orvo-jumpdeck-events") r.Fault("\"format\" is not orvo-jumpdeck-events");
    if (version && *version != 1) r.Fault("\"version\" " + std::to_string(*version) + " is not known");
    // Keyed on kind and number together, so bezel 1 and hotkey 1 may both appear.
    std::set<std::pair<int, std::uint32_t>> seen;
    // Stops at the first fault, including a fault in format or version.
    for (std::size_t i = 0; entries && r.error.empty() && i < entries->size(); ++i) {
      const std::string where = "entry " + std::to_string(i + 1);
      const JsonObject* object = r.Object(&(*entries)[i], where);
      if (!object || !r.OnlyFields(*object, {"kind", "number", "values"}, where)) break;
      const auto kindWord = r.Text(r.Field(*object, "kind", where), where + " kind");
      const auto number = r.Whole(r.Field(*object, "number", where), 65535, where + " number");
      const JsonArray* values = r.Array(r.Field(*object, "values", where), where + " values");
      // The missing or mistyped field has already been recorded by Field, Text, Whole or Array.
      if (!kindWord || !number || !values) break;
      // A word that KindFromWord does not give a kind for, such as "key", is reported as neither
      // kind.
      const auto kind = KindFromWord(*kindWord);
      if (!kind) {
        r.Fault(where + ": kind is neither \"bezel\" nor \"hotkey\"");
        break;
      }
      if (!seen.insert({*kind, *number}).second) {
        r.Fault(where + ": the same button twice");
        break;
      }
      Entry entry{*kind, *number, {}};
      // Names are unique within one entry only; two entries may each have a value "A".
      std::set<std::wstring> names;
      for (std::size_t k = 0; r.error.empty() && k < values->size(); ++k) {
        auto value = ReadValue(r, (*values)[k], where + " value " + std::to_string(k + 1));
        if (!value) break;
        // Value names are not case-sensitive in the registry.
        std::wstring folded;
        // Folds ASCII A-Z only: "A" and "a" collide, while other letters are compared as they are.
        for (const wchar_t c : value->name)
          folded += (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
        if (!names.insert(folded).second) {
          r.Fault(where + ": a value named twice");
          break;
        }
        entry.values.push_back(std::move(*value));
      }
      // An entry is kept even when its values stopped at a fault, but the clear below discards it.
      result.entries.push_back(std::move(entry));
    }
  }
  // Any recorded fault empties the entries, so a caller never gets part of a document.
  if (!r.error.empty()) {
    result.entries.clear();
    result.error = r.error;
    return result;
  }
  result.ok = true;
  return result;
}

}  // namespace orvo::settings
