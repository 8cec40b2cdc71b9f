// The export file's writer and its strict reader; see events-json.h.
#include "settings/events-json.h"

#include <map>
#include <memory>
#include <set>
#include <variant>

#include "buttonrules/button-actions-rules.h"

namespace orvo::settings {

namespace {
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
      for (int shift = 12; shift >= 0; shift -= 4) out += hex[(c >> shift) & 0xF];
    }
  }
  out += '"';
}

namespace {

// Text when the data is UTF-16 ending in its one null, with no other null inside.
std::optional<std::wstring> CleanString(const RawValue& value) {
  if (value.type != kRegSz || value.data.size() < 2 || value.data.size() % 2 != 0) return std::nullopt;
  std::wstring text;
  for (std::size_t i = 0; i < value.data.size(); i += 2) {
    const wchar_t c = static_cast<wchar_t>(value.data[i] | (value.data[i + 1] << 8));
    if (c == 0) {
      if (i + 2 != value.data.size()) return std::nullopt;
      return text;
    }
    text += c;
  }
  return std::nullopt;
}

// A small JSON tree: enough for the export file.
struct Json;
using JsonObject = std::vector<std::pair<std::string, Json>>;
using JsonArray = std::vector<Json>;
struct Json {
  std::variant<std::nullptr_t, bool, double, std::wstring, std::shared_ptr<JsonObject>, std::shared_ptr<JsonArray>> v;
};

class Parser {
 public:
  explicit Parser(const std::string& text) : s_(text) {}
  bool Document(Json& out) {
    if (!Value(out, 0)) return false;
    Blanks();
    if (at_ != s_.size()) return Fail("text after the document");
    return true;
  }
  std::string error;

 private:
  bool Fail(const std::string& what) {
    if (error.empty()) error = what + " at byte " + std::to_string(at_);
    return false;
  }
  void Blanks() {
    while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r')) ++at_;
  }
  bool Literal(const char* word) {
    const std::string w = word;
    if (s_.compare(at_, w.size(), w) != 0) return Fail("unexpected text");
    at_ += w.size();
    return true;
  }
  bool Value(Json& out, int depth) {
    if (depth > 16) return Fail("nesting too deep");
    Blanks();
    if (at_ >= s_.size()) return Fail("unexpected end");
    const char c = s_[at_];
    if (c == '{') return Object(out, depth);
    if (c == '[') return Array(out, depth);
    if (c == '"') {
      std::wstring text;
      if (!String(text)) return false;
      out.v = std::move(text);
      return true;
    }
    if (c == 't') {
      out.v = true;
      return Literal("true");
    }
    if (c == 'f') {
      out.v = false;
      return Literal("false");
    }
    if (c == 'n') {
      out.v = nullptr;
      return Literal("null");
    }
    if (c == '-' || (c >= '0' && c <= '9')) return Number(out);
    return Fail("unexpected character");
  }
  bool Number(Json& out) {
    const std::size_t begin = at_;
    if (s_[at_] == '-') ++at_;
    while (at_ < s_.size() && ((s_[at_] >= '0' && s_[at_] <= '9') || s_[at_] == '.' || s_[at_] == 'e' ||
                               s_[at_] == 'E' || s_[at_] == '+' || s_[at_] == '-'))
      ++at_;
    const std::string digits = s_.substr(begin, at_ - begin);
    char* end = nullptr;
    const double value = std::strtod(digits.c_str(), &end);
    if (digits.empty() || end != digits.c_str() + digits.size()) return Fail("bad number");
    out.v = value;
    return true;
  }
  bool Hex4(std::uint32_t& unit) {
    if (at_ + 4 > s_.size()) return Fail("short \\u escape");
    unit = 0;
    for (int i = 0; i < 4; ++i) {
      const char h = s_[at_++];
      unit <<= 4;
      if (h >= '0' && h <= '9')
        unit |= static_cast<std::uint32_t>(h - '0');
      else if (h >= 'a' && h <= 'f')
        unit |= static_cast<std::uint32_t>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F')
        unit |= static_cast<std::uint32_t>(h - 'A' + 10);
      else
        return Fail("bad \\u escape");
    }
    return true;
  }
  void AppendCodePoint(std::wstring& text, std::uint32_t cp) {
    if (cp > 0xFFFF) {
      cp -= 0x10000;
      text += static_cast<wchar_t>(0xD800 + (cp >> 10));
      text += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
    } else {
      text += static_cast<wchar_t>(cp);
    }
  }
  bool String(std::wstring& text) {
    ++at_;
    for (;;) {
      if (at_ >= s_.size()) return Fail("unclosed string");
      const auto c = static_cast<unsigned char>(s_[at_]);
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c < 0x20) return Fail("control character in a string");
      if (c == '\\') {
        if (++at_ >= s_.size()) return Fail("unclosed string");
        const char e = s_[at_++];
        switch (e) {
          case '"':
            text += L'"';
            break;
          case '\\':
            text += L'\\';
            break;
          case '/':
            text += L'/';
            break;
          case 'b':
            text += L'\b';
            break;
          case 'f':
            text += L'\f';
            break;
          case 'n':
            text += L'\n';
            break;
          case 'r':
            text += L'\r';
            break;
          case 't':
            text += L'\t';
            break;
          case 'u': {
            std::uint32_t unit = 0;
            if (!Hex4(unit)) return false;
            text += static_cast<wchar_t>(unit);  // UTF-16 units, as the registry stores them
            break;
          }
          default:
            return Fail("bad escape");
        }
        continue;
      }
      // UTF-8.
      int more = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
      if (more < 0) return Fail("bad UTF-8");
      std::uint32_t cp = more == 0 ? c : c & (0x3F >> more);
      ++at_;
      for (int i = 0; i < more; ++i, ++at_) {
        if (at_ >= s_.size() || (static_cast<unsigned char>(s_[at_]) & 0xC0) != 0x80) return Fail("bad UTF-8");
        cp = (cp << 6) | (static_cast<unsigned char>(s_[at_]) & 0x3F);
      }
      AppendCodePoint(text, cp);
    }
  }
  bool Object(Json& out, int depth) {
    ++at_;
    auto object = std::make_shared<JsonObject>();
    Blanks();
    if (at_ < s_.size() && s_[at_] == '}') {
      ++at_;
      out.v = object;
      return true;
    }
    for (;;) {
      Blanks();
      if (at_ >= s_.size() || s_[at_] != '"') return Fail("expected a field name");
      std::wstring name;
      if (!String(name)) return false;
      Blanks();
      if (at_ >= s_.size() || s_[at_] != ':') return Fail("expected ':'");
      ++at_;
      Json value;
      if (!Value(value, depth + 1)) return false;
      const std::string key(name.begin(), name.end());
      for (const auto& field : *object) {
        if (field.first == key) return Fail("field \"" + key + "\" twice");
      }
      object->emplace_back(key, std::move(value));
      Blanks();
      if (at_ < s_.size() && s_[at_] == ',') {
        ++at_;
        continue;
      }
      if (at_ < s_.size() && s_[at_] == '}') {
        ++at_;
        out.v = object;
        return true;
      }
      return Fail("expected ',' or '}'");
    }
  }
  bool Array(Json& out, int depth) {
    ++at_;
    auto array = std::make_shared<JsonArray>();
    Blanks();
    if (at_ < s_.size() && s_[at_] == ']') {
      ++at_;
      out.v = array;
      return true;
    }
    for (;;) {
      Json value;
      if (!Value(value, depth + 1)) return false;
      array->push_back(std::move(value));
      Blanks();
      if (at_ < s_.size() && s_[at_] == ',') {
        ++at_;
        continue;
      }
      if (at_ < s_.size() && s_[at_] == ']') {
        ++at_;
        out.v = array;
        return true;
      }
      return Fail("expected ',' or ']'");
    }
  }

  const std::string& s_;
  std::size_t at_ = 0;
};

// Field access that records the first fault.
class Reader {
 public:
  std::string error;
  const Json* Field(const JsonObject& object, const char* name, const std::string& where) {
    for (const auto& field : object) {
      if (field.first == name) return &field.second;
    }
    Fault(where + ": \"" + name + "\" is missing");
    return nullptr;
  }
  bool OnlyFields(const JsonObject& object, std::set<std::string> allowed, const std::string& where) {
    for (const auto& field : object) {
      if (!allowed.count(field.first)) return Fault(where + ": unknown field \"" + field.first + "\"");
    }
    return true;
  }
  const JsonObject* Object(const Json* json, const std::string& where) {
    if (json && std::holds_alternative<std::shared_ptr<JsonObject>>(json->v))
      return std::get<std::shared_ptr<JsonObject>>(json->v).get();
    if (json) Fault(where + " is not an object");
    return nullptr;
  }
  const JsonArray* Array(const Json* json, const std::string& where) {
    if (json && std::holds_alternative<std::shared_ptr<JsonArray>>(json->v))
      return std::get<std::shared_ptr<JsonArray>>(json->v).get();
    if (json) Fault(where + " is not an array");
    return nullptr;
  }
  const std::wstring* Text(const Json* json, const std::string& where) {
    if (json && std::holds_alternative<std::wstring>(json->v)) return &std::get<std::wstring>(json->v);
    if (json) Fault(where + " is not a string");
    return nullptr;
  }
  std::optional<std::uint32_t> Whole(const Json* json, double max, const std::string& where) {
    if (json && std::holds_alternative<double>(json->v)) {
      const double d = std::get<double>(json->v);
      if (d >= 0 && d <= max && d == static_cast<double>(static_cast<std::uint32_t>(d)))
        return static_cast<std::uint32_t>(d);
    }
    if (json) Fault(where + " is not a whole number from 0 to " + std::to_string(static_cast<std::uint64_t>(max)));
    return std::nullopt;
  }
  bool Fault(const std::string& what) {
    if (error.empty()) error = what;
    return false;
  }
};

std::optional<RawValue> ReadValue(Reader& r, const Json& json, const std::string& where) {
  const JsonObject* object = r.Object(&json, where);
  if (!object) return std::nullopt;
  const std::wstring* name = r.Text(r.Field(*object, "name", where), where + " name");
  const auto type = r.Whole(r.Field(*object, "type", where), 0xFFFFFFFF, where + " type");
  if (!name || !type) return std::nullopt;
  RawValue value{*name, *type, {}};
  const std::string at = where + " \"" + std::string(name->begin(), name->end()) + "\"";
  int forms = 0;
  for (const auto& field : *object) forms += field.first == "text" || field.first == "dword" || field.first == "hex";
  if (forms != 1) {
    r.Fault(at + ": exactly one of \"text\", \"dword\", \"hex\" is needed");
    return std::nullopt;
  }
  if (!r.OnlyFields(*object, {"name", "type", "text", "dword", "hex"}, at)) return std::nullopt;
  for (const auto& field : *object) {
    if (field.first == "text") {
      if (*type != kRegSz) {
        r.Fault(at + ": \"text\" is for type 1 only");
        return std::nullopt;
      }
      const std::wstring* text = r.Text(&field.second, at + " text");
      if (!text) return std::nullopt;
      if (text->find(L'\0') != std::wstring::npos) {
        r.Fault(at + ": text holds a null");
        return std::nullopt;
      }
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
      const std::wstring* hex = r.Text(&field.second, at + " hex");
      if (!hex) return std::nullopt;
      if (hex->size() % 2 != 0) {
        r.Fault(at + ": odd number of hex digits");
        return std::nullopt;
      }
      for (std::size_t i = 0; i < hex->size(); i += 2) {
        int byte = 0;
        for (int k = 0; k < 2; ++k) {
          const wchar_t h = (*hex)[i + k];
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

std::string EventsToJson(const std::vector<Entry>& entries) {
  static const char hex[] = "0123456789abcdef";
  std::string out = "{\n  \"format\": \"" + std::string(kFormat) + "\",\n  \"version\": 1,\n  \"entries\": [";
  bool firstEntry = true;
  for (const auto& entry : entries) {
    out += firstEntry ? "\n" : ",\n";
    firstEntry = false;
    out += "    {\"kind\": \"" + std::string(entry.kind == kHotKey ? "hotkey" : "bezel") +
           "\", \"number\": " + std::to_string(entry.number) + ", \"values\": [";
    bool firstValue = true;
    for (const auto& value : entry.values) {
      out += firstValue ? "\n" : ",\n";
      firstValue = false;
      out += "      {\"name\": ";
      AppendJsonString(out, value.name);
      out += ", \"type\": " + std::to_string(value.type) + ", ";
      if (const auto text = CleanString(value)) {
        out += "\"text\": ";
        AppendJsonString(out, *text);
      } else if (value.type == kRegDword && value.data.size() == 4) {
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
    out += firstValue ? "]}" : "\n    ]}";
  }
  out += firstEntry ? "]\n}\n" : "\n  ]\n}\n";
  return out;
}

ParsedEvents EventsFromJson(const std::string& text) {
  ParsedEvents result;
  Parser parser(text);
  Json document;
  if (!parser.Document(document)) {
    result.error = "not JSON: " + parser.error;
    return result;
  }
  Reader r;
  const JsonObject* root = r.Object(&document, "the document");
  if (root && r.OnlyFields(*root, {"format", "version", "entries"}, "the document")) {
    const std::wstring* format = r.Text(r.Field(*root, "format", "the document"), "\"format\"");
    const auto version = r.Whole(r.Field(*root, "version", "the document"), 1000, "\"version\"");
    const JsonArray* entries = r.Array(r.Field(*root, "entries", "the document"), "\"entries\"");
    if (format && *format != L"orvo-jumpdeck-events") r.Fault("\"format\" is not orvo-jumpdeck-events");
    if (version && *version != 1) r.Fault("\"version\" " + std::to_string(*version) + " is not known");
    std::set<std::pair<int, std::uint32_t>> seen;
    for (std::size_t i = 0; entries && r.error.empty() && i < entries->size(); ++i) {
      const std::string where = "entry " + std::to_string(i + 1);
      const JsonObject* object = r.Object(&(*entries)[i], where);
      if (!object || !r.OnlyFields(*object, {"kind", "number", "values"}, where)) break;
      const std::wstring* kindWord = r.Text(r.Field(*object, "kind", where), where + " kind");
      const auto number = r.Whole(r.Field(*object, "number", where), 65535, where + " number");
      const JsonArray* values = r.Array(r.Field(*object, "values", where), where + " values");
      if (!kindWord || !number || !values) break;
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
      std::set<std::wstring> names;
      for (std::size_t k = 0; r.error.empty() && k < values->size(); ++k) {
        auto value = ReadValue(r, (*values)[k], where + " value " + std::to_string(k + 1));
        if (!value) break;
        // Value names are not case-sensitive in the registry.
        std::wstring folded;
        for (const wchar_t c : value->name)
          folded += (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
        if (!names.insert(folded).second) {
          r.Fault(where + ": a value named twice");
          break;
        }
        entry.values.push_back(std::move(*value));
      }
      result.entries.push_back(std::move(entry));
    }
  }
  if (!r.error.empty()) {
    result.entries.clear();
    result.error = r.error;
    return result;
  }
  result.ok = true;
  return result;
}

}  // namespace orvo::settings
