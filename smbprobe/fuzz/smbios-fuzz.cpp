// libFuzzer target: arbitrary bytes as an SMBIOS table (walk, every string, the ten getters at
// odd capacities, the record fill and both renderings of every filled record) and as a dump
// file. The table is copied into a heap block of exactly its size so AddressSanitizer sees any
// read past it; broken record invariants abort, and so does a rendering that is not strict
// UTF-8, JSON that does not parse back to the record's own values, or text cut short.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "smbprobe/dmi-dump.h"
#include "smbprobe/record-format.h"
#include "smbprobe/smbios-table.h"
#include "smbprobe/sysinfo-fill.h"

namespace {

// One decoder serves the whole run; every SmBiosTable built below is given it.
const orvo::Cp1252Decoder kCp1252;

// Every oracle failure ends in std::abort, which libFuzzer reports as a crash and keeps the input
// that caused it.
void Require(bool condition) {
  if (!condition) std::abort();
}

// The checks below are oracles, not code under test: left out of the coverage that steers the
// fuzzer, which would otherwise spend its time on their branches, and kept cheap.
#define ORACLE __attribute__((no_sanitize("coverage")))

// Strict UTF-8 to UTF-16: std::nullopt for a stray or missing continuation byte, an overlong
// form, an encoded surrogate or a code point above U+10FFFF.
ORACLE std::optional<std::u16string> DecodeUtf8(std::string_view text) {
  // The smallest code point each length may carry, indexed by the count of continuation bytes;
  // anything below is overlong, so C0 80 (value 0 with one continuation byte) fails against 0x80.
  static constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The count of continuation bytes after the lead: 110xxxxx takes one, 1110xxxx two and
    // 11110xxx three; a continuation byte or F8..FF in lead position maps to 4, which is refused.
    const std::size_t more = lead < 0x80             ? 0
                             : (lead & 0xE0) == 0xC0 ? 1
                             : (lead & 0xF0) == 0xE0 ? 2
                             : (lead & 0xF8) == 0xF0 ? 3
                                                     : 4;
    // Fewer than more+1 bytes left means the sequence is cut off at the end of the text.
    if (more == 4 || text.size() - i <= more) return std::nullopt;
    // Keeps only the lead's payload bits (0x3F >> more leaves 5, 4 or 3 of them), so E2 gives 0x02
    // before the continuation bits are shifted in.
    char32_t c = more == 0 ? lead : lead & (0x3F >> more);
    for (std::size_t k = 1; k <= more; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      c = c << 6 | (next & 0x3F);
    }
    // Overlong forms, values past U+10FFFF and UTF-16 surrogates encoded as UTF-8 all fail here.
    if (c < kSmallest[more] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return std::nullopt;
    // Code points past the BMP become a pair: U+1F600 minus 0x10000 is 0xF600, giving high 0xD83D
    // and low 0xDE00.
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += more + 1;
  }
  return out;
}

// Whether a rendering of `field` carries it exactly: up to its first zero or its capacity,
// with each unpaired surrogate as U+FFFD.
template <std::size_t N>
ORACLE bool Carries(const std::optional<std::u16string>& shown, const char16_t (&field)[N]) {
  // A missing rendering, or one that was not strict UTF-8, carries nothing.
  if (!shown) return false;
  std::size_t at = 0;
  // `at` walks the rendering in step with the field, which ends at its first zero or, with no
  // terminator, after all N units.
  for (std::size_t i = 0; i < N && field[i] != u'\0'; ++i) {
    const char16_t c = field[i];
    const bool high = c >= 0xD800 && c < 0xDC00;
    const bool low = c >= 0xDC00 && c < 0xE000;
    // A high surrogate followed by a low one inside the capacity is a real pair and must appear
    // unchanged; a high surrogate in the last slot counts as unpaired.
    if (high && i + 1 < N && field[i + 1] >= 0xDC00 && field[i + 1] < 0xE000) {
      if (shown->size() < at + 2 || (*shown)[at] != c || (*shown)[at + 1] != field[i + 1]) return false;
      at += 2;
      ++i;
    } else {
      // Any other unit must match itself, except a lone surrogate, which must have become U+FFFD.
      if (shown->size() < at + 1 || (*shown)[at] != (high || low ? u'\xFFFD' : c)) return false;
      ++at;
    }
  }
  // The rendering may hold nothing after the field's text.
  return at == shown->size();
}

ORACLE void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// A strict reader of JSON objects whose members are strings, integers or such objects: each
// leaf comes out under its dotted path (strings unescaped, integers as written). Any syntax
// error, a raw control character inside a string or a repeated name fails the document.
class JsonReader {
 public:
  using Members = std::vector<std::pair<std::string, std::string>>;

  // The reader keeps a view, so the text must outlive it, and ReadDocument moves the members out,
  // so one call per reader.
  explicit JsonReader(std::string_view text) : m_text(text) {}

  ORACLE std::optional<Members> ReadDocument() {
    // The text must be exactly one object plus trailing whitespace; anything after the closing
    // brace fails.
    if (!Object("") || (SkipSpace(), m_at != m_text.size())) return std::nullopt;
    return std::move(m_members);
  }

 private:
  ORACLE void SkipSpace() {
    while (m_at < m_text.size() &&
           (m_text[m_at] == ' ' || m_text[m_at] == '\t' || m_text[m_at] == '\r' || m_text[m_at] == '\n')) {
      ++m_at;
    }
  }
  // At the end of input Peek returns '\0', which matches no expected token, so every Take there
  // fails.
  ORACLE char Peek() {
    SkipSpace();
    return m_at < m_text.size() ? m_text[m_at] : '\0';
  }
  ORACLE bool Take(char c) {
    if (Peek() != c) return false;
    ++m_at;
    return true;
  }
  ORACLE std::optional<std::uint32_t> Hex4() {
    if (m_text.size() - m_at < 4) return std::nullopt;
    std::uint32_t value = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = m_text[m_at++];
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
      if (digit < 0) return std::nullopt;
      value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    return value;
  }
  // Bytes inside the quotes are copied as they are, so UTF-8 input stays UTF-8 in the result.
  ORACLE std::optional<std::string> String() {
    if (!Take('"')) return std::nullopt;
    std::string out;
    while (m_at < m_text.size()) {
      const char c = m_text[m_at++];
      if (c == '"') return out;
      // JSON requires control characters below 0x20 to be escaped.
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (m_at == m_text.size()) return std::nullopt;
      switch (const char escape = m_text[m_at++]) {
        case '"':
        case '\\':
        case '/':
          out += escape;
          continue;
        case 'b':
          out += '\b';
          continue;
        case 'f':
          out += '\f';
          continue;
        case 'n':
          out += '\n';
          continue;
        case 'r':
          out += '\r';
          continue;
        case 't':
          out += '\t';
          continue;
        case 'u':
          break;
        default:
          return std::nullopt;
      }
      auto unit = Hex4();
      // A low surrogate may only follow a high one, so one standing first fails.
      if (!unit || (*unit >= 0xDC00 && *unit < 0xE000)) return std::nullopt;
      char32_t code = *unit;
      if (*unit >= 0xD800 && *unit < 0xDC00) {
        if (!Take('\\') || !Take('u')) return std::nullopt;
        const auto low = Hex4();
        if (!low || *low < 0xDC00 || *low >= 0xE000) return std::nullopt;
        code = 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00);
      }
      AppendUtf8(out, code);
    }
    return std::nullopt;
  }
  // Integers only: an optional minus and decimal digits with no fraction or exponent, kept as
  // written, so "0" and "-0" pass while "012" fails.
  ORACLE std::optional<std::string> Integer() {
    SkipSpace();
    const std::size_t start = m_at;
    if (m_at < m_text.size() && m_text[m_at] == '-') ++m_at;
    const std::size_t digits = m_at;
    while (m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9') ++m_at;
    // The second test runs only when at least one digit was read, so m_text[digits] is that first
    // digit.
    if (m_at == digits || (m_text[digits] == '0' && m_at - digits > 1)) return std::nullopt;
    return std::string(m_text.substr(start, m_at - start));
  }
  // `path` is the dotted prefix of the enclosing names, "" at the top and "PlatformCode." inside
  // that member; a nested object adds only its leaves, and an empty one adds nothing.
  ORACLE bool Object(const std::string& path) {
    if (!Take('{')) return false;
    if (Take('}')) return true;
    do {
      const auto name = String();
      if (!name || !Take(':')) return false;
      std::string leaf = path + *name;
      // In a do-while, `continue` jumps to the Take(',') test, so a comma or the closing brace
      // must still follow the nested object.
      if (Peek() == '{') {
        if (!Object(leaf + ".")) return false;
        continue;
      }
      auto value = Peek() == '"' ? String() : Integer();
      if (!value) return false;
      // A repeated leaf path fails the document, so a field printed twice cannot pass.
      for (const auto& member : m_members) {
        if (member.first == leaf) return false;
      }
      m_members.emplace_back(std::move(leaf), std::move(*value));
    } while (Take(','));
    return Take('}');
  }

  std::string_view m_text;
  std::size_t m_at = 0;
  Members m_members;
};

// Returns the first leaf under that dotted name, or null when it is absent.
ORACLE const std::string* Member(const JsonReader::Members& members, std::string_view name) {
  for (const auto& member : members) {
    if (member.first == name) return &member.second;
  }
  return nullptr;
}

// The oracle for both renderings of one filled record; any mismatch aborts.
ORACLE void CheckRenderings(const orvo::SysInfoRecord& r) {
  const std::string text = orvo::FormatRecordText(r);
  // The text must be strict UTF-8 as well.
  Require(DecodeUtf8(text).has_value());
  // The platform code's decoded line comes last, in a fixed-size buffer: cut short, it would
  // lose its newline.
  Require(text.size() > 1 && text.back() == '\n' && text.find("\n  decoded: ") != std::string::npos);

  const std::string json = orvo::FormatRecordJson(r);
  Require(DecodeUtf8(json).has_value());
  const auto members = JsonReader(json).ReadDocument();
  Require(members.has_value());
  // A member that is missing or not valid UTF-8 gives std::nullopt, which Carries rejects.
  const auto text_member = [&](std::string_view name) {
    const std::string* value = Member(*members, name);
    return value ? DecodeUtf8(*value) : std::nullopt;
  };
  // Each string field must appear exactly, unterminated ones read to capacity and lone surrogates
  // as U+FFFD.
  const orvo::PlatformCodeBlock& p = r.PlatformCode;
  Require(Carries(text_member("szBiosVersion"), r.szBiosVersion));
  Require(Carries(text_member("szSerialNumber"), r.szSerialNumber));
  Require(Carries(text_member("szProcessor"), r.szProcessor));
  Require(Carries(text_member("szBoardVersion"), r.szBoardVersion));
  Require(Carries(text_member("szProductName2"), r.szProductName2));
  Require(Carries(text_member("szSkuNumber"), r.szSkuNumber));
  Require(Carries(text_member("PlatformCode.szCode"), p.szCode));
  Require(Carries(text_member("PlatformCode.szCode04"), p.szCode04));
  const std::pair<const char*, long long> numbers[] = {{"wTotalMemory", r.wTotalMemory},
                                                       {"wUmaVideoSize", r.wUmaVideoSize},
                                                       {"wProcessorMaxSpeed", r.wProcessorMaxSpeed},
                                                       {"PlatformCode.nCode00", p.nCode00},
                                                       {"PlatformCode.nCode02", p.nCode02},
                                                       {"PlatformCode.nCode07", p.nCode07},
                                                       {"PlatformCode.nCode08", p.nCode08},
                                                       {"PlatformCode.nCode10", p.nCode10},
                                                       {"PlatformCode.nCode11", p.nCode11},
                                                       {"PlatformCode.nCode12", p.nCode12},
                                                       {"PlatformCode.nCode14", p.nCode14},
                                                       {"PlatformCode.nCode15", p.nCode15},
                                                       {"PlatformCode.nCode16", p.nCode16},
                                                       {"PlatformCode.nCode17", p.nCode17},
                                                       {"PlatformCode.nCode18", p.nCode18},
                                                       {"PlatformCode.nCode19", p.nCode19},
                                                       {"PlatformCode.nCode20", p.nCode20},
                                                       {"PlatformCode.nCode21", p.nCode21}};
  // Numbers compare as the decimal text std::to_string gives for the field's value, so hex,
  // leading zeros or a plus sign fail.
  for (const auto& [name, expected] : numbers) {
    const std::string* value = Member(*members, name);
    Require(value != nullptr && *value == std::to_string(expected));
  }
  // Eight string leaves plus eighteen numbers make 26, so any extra member fails.
  Require(members->size() == 8 + std::size(numbers));  // nothing beyond the record's fields
}

// A field the fill wrote must hold a terminator somewhere; one it never touched still holds 0xA5A5
// in every unit.
template <std::size_t N>
void RequireTerminatedOrUntouched(const char16_t (&field)[N]) {
  bool terminated = false;
  bool untouched = true;
  for (char16_t c : field) {
    terminated |= c == u'\0';
    untouched &= c == 0xA5A5;
  }
  Require(terminated || untouched);
}

// Lays the record over bytes filled with 0xA5, with eight more past its size, so a write outside
// the fields shows as a changed byte.
void FillRecord(const std::uint8_t* table, std::size_t size) {
  // alignas(4) puts the record reached through reinterpret_cast on a 4-byte boundary.
  alignas(4) std::uint8_t bytes[orvo::kSysInfoRecordSize + 8];
  std::memset(bytes, 0xA5, sizeof(bytes));
  auto& record = *reinterpret_cast<orvo::SysInfoRecord*>(bytes);
  orvo::SmBiosTable reader(table, static_cast<std::int32_t>(size), kCp1252);
  orvo::FillSysInfoRecord(reader, record);
  // After the fill, every byte in these ranges and each of the eight past the record must still
  // hold 0xA5.
  for (std::size_t i = 0; i < sizeof(bytes); ++i) {
    const bool reserved = i < 4 || (i >= 132 && i < 388) || (i >= 516 && i < 644) || (i >= 906 && i < 924) ||
                          i >= orvo::kSysInfoRecordSize;
    if (reserved) Require(bytes[i] == 0xA5);
  }
  RequireTerminatedOrUntouched(record.szBiosVersion);
  RequireTerminatedOrUntouched(record.szSerialNumber);
  RequireTerminatedOrUntouched(record.szProcessor);
  RequireTerminatedOrUntouched(record.szBoardVersion);
  RequireTerminatedOrUntouched(record.szProductName2);
  RequireTerminatedOrUntouched(record.szSkuNumber);
  // Both platform-code strings must have a zero at their last index, whatever the table held.
  Require(record.PlatformCode.szCode[25] == u'\0' && record.PlatformCode.szCode04[3] == u'\0');
  CheckRenderings(record);
}

// Calls the string getters with guard units just past the capacity they are given, so any write at
// or beyond it aborts.
void ProbeStrings(const std::uint8_t* table, std::size_t size) {
  orvo::SmBiosTable reader(table, static_cast<std::int32_t>(size), kCp1252);
  for (const auto& [type, record] : reader.GetAllStructures()) {
    // Each structure's header must lie inside the table, with its length byte included in the
    // bound.
    Require(record.pHeader >= table && record.pHeader + record.pHeader[1] <= table + size);
    // Tries index 0, every real string and one past the last (0 to 4 for three strings), staying
    // below 256 so the uint8_t cast does not wrap.
    for (std::size_t n = 0; n <= record.Strings.size() + 1 && n < 256; ++n) {
      char16_t buffer[130 + 2];
      buffer[130] = buffer[131] = 0x5A5A;
      reader.kroGetString(buffer, 130, record, static_cast<std::uint8_t>(n));
      Require(buffer[130] == 0x5A5A && buffer[131] == 0x5A5A);
    }
  }
  // Small odd capacities, with buffer[capacity] as the guard; ten units leave room for the guard
  // even at capacity 9.
  for (std::uint32_t capacity : {1u, 2u, 3u, 5u, 9u}) {
    char16_t buffer[9 + 1];
    buffer[capacity] = 0x5A5A;
    reader.kroGetBiosInfo(capacity, buffer);
    Require(buffer[capacity] == 0x5A5A);
    reader.kroGetProcStr(capacity, buffer);
    Require(buffer[capacity] == 0x5A5A);
  }
}

}  // namespace

// Empty input still gets a one-byte block, so the pointer is valid while the readers see size 0.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto exact = std::make_unique<std::uint8_t[]>(size == 0 ? 1 : size);
  if (size != 0) std::memcpy(exact.get(), data, size);
  FillRecord(exact.get(), size);
  ProbeStrings(exact.get(), size);
  // Most inputs are no dump, and their "table" is the input itself, already filled above.
  const auto image = orvo::ParseSmBiosFile(std::vector<std::uint8_t>(data, data + size));
  // std::equal over two ranges also compares lengths, so a table that is only a prefix of the
  // input counts as different and is filled too.
  if (image && !std::equal(image->table.begin(), image->table.end(), data, data + size)) {
    FillRecord(image->table.data(), image->table.size());
  }
  return 0;
}
