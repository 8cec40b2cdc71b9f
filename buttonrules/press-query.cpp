// Encoding of the preview query and its answer; see press-query.h. Little-endian 32-bit
// counts, UTF-16 text without terminators, every count checked against what is left.
#include "buttonrules/press-query.h"

#include <string>

namespace orvo {

namespace {

// Bytes go out low first, so a word of 0x01020304 is written as 04 03 02 01; Cursor::Word puts
// them back together in the same order.
void PutWord(std::vector<std::uint8_t>& out, std::uint32_t word) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
}

// The four-byte count comes before the bytes, so an empty value still takes four bytes: a count of
// zero and nothing after it.
void PutBytes(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& bytes) {
  PutWord(out, static_cast<std::uint32_t>(bytes.size()));
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// The count is in characters, not bytes, and each character gives only its low 16 bits, low byte
// first. For example, L"ab" becomes 02 00 00 00 61 00 62 00.
void PutText(std::vector<std::uint8_t>& out, const std::wstring& text) {
  PutWord(out, static_cast<std::uint32_t>(text.size()));
  for (const wchar_t c : text) {
    out.push_back(static_cast<std::uint8_t>(c & 0xFF));
    out.push_back(static_cast<std::uint8_t>((c >> 8) & 0xFF));
  }
}

// Each read checks what is left (size_ - at_) before it touches data. at_ never passes size_, so
// that difference cannot wrap. On a false return the decoders drop the whole message, so the
// cursor's position after a failure does not matter.
class Cursor {
 public:
  Cursor(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Word(std::uint32_t& word) {
    if (size_ - at_ < 4) return false;
    word = 0;
    for (int i = 0; i < 4; ++i) word |= static_cast<std::uint32_t>(data_[at_ + i]) << (8 * i);
    at_ += 4;
    return true;
  }
  bool Bytes(std::vector<std::uint8_t>& bytes) {
    std::uint32_t count = 0;
    // The count is checked against the bytes left before anything is copied, so a count of
    // 0xFFFFFFFF in a short message fails here instead of growing the vector.
    if (!Word(count) || size_ - at_ < count) return false;
    bytes.assign(data_ + at_, data_ + at_ + count);
    at_ += count;
    return true;
  }
  bool Text(std::wstring& text) {
    std::uint32_t count = 0;
    // The bytes left are halved, so an odd trailing byte never counts. With 5 bytes left, at most
    // 2 characters pass.
    if (!Word(count) || (size_ - at_) / 2 < count) return false;
    text.clear();
    for (std::uint32_t i = 0; i < count; ++i, at_ += 2) {
      text += static_cast<wchar_t>(data_[at_] | (data_[at_ + 1] << 8));
    }
    return true;
  }
  // Both decoders require this, so trailing bytes after a well-formed message reject it.
  bool AtEnd() const { return at_ == size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace

// The order is tag, kind, number and value count, then name, type and data for each value.
// DecodePressQuery reads the fields back in exactly this order.
std::vector<std::uint8_t> EncodePressQuery(const Entry& entry) {
  std::vector<std::uint8_t> out;
  PutWord(out, kPressQueryTag);
  PutWord(out, static_cast<std::uint32_t>(entry.kind));
  PutWord(out, entry.number);
  PutWord(out, static_cast<std::uint32_t>(entry.values.size()));
  for (const RawValue& value : entry.values) {
    PutText(out, value.name);
    PutWord(out, value.type);
    PutBytes(out, value.data);
  }
  return out;
}

std::optional<Entry> DecodePressQuery(const std::uint8_t* data, std::size_t size) {
  // The size cap and the null check come before any parsing.
  if (!data || size > kMaxPressMessageBytes) return std::nullopt;
  Cursor in(data, size);
  std::uint32_t tag = 0, kind = 0, number = 0, count = 0;
  if (!in.Word(tag) || tag != kPressQueryTag || !in.Word(kind) || !in.Word(number) || !in.Word(count)) {
    return std::nullopt;
  }
  // A kind other than 1 or 2, or a number above 65535, rejects the whole message.
  if (number > 65535 || (kind != 1 && kind != 2)) return std::nullopt;
  Entry entry{static_cast<int>(kind), number, {}};
  // count is not bounded here, but each value uses at least 12 bytes (three counts or words). A
  // huge count therefore fails in the Cursor once the bytes run out.
  for (std::uint32_t i = 0; i < count; ++i) {
    RawValue value;
    if (!in.Text(value.name) || !in.Word(value.type) || !in.Bytes(value.data)) return std::nullopt;
    entry.values.push_back(std::move(value));
  }
  if (!in.AtEnd()) return std::nullopt;
  return entry;
}

// byKeywatch is not written; DecodePressAnswer sets it.
std::vector<std::uint8_t> EncodePressAnswer(const Consequence& consequence) {
  std::vector<std::uint8_t> out;
  PutWord(out, kPressAnswerTag);
  PutWord(out, static_cast<std::uint32_t>(consequence.what));
  PutText(out, consequence.program);
  PutText(out, consequence.arguments);
  PutText(out, consequence.commandLine);
  return out;
}

std::optional<Consequence> DecodePressAnswer(const std::uint8_t* data, std::size_t size) {
  if (!data || size > kMaxPressMessageBytes) return std::nullopt;
  Cursor in(data, size);
  std::uint32_t tag = 0, what = 0;
  Consequence consequence;
  // what is bounded by the last enumerator, so the cast at the end always gives one of the six
  // named values.
  if (!in.Word(tag) || tag != kPressAnswerTag || !in.Word(what) ||
      what > static_cast<std::uint32_t>(Consequence::What::NothingNotAProgram) || !in.Text(consequence.program) ||
      !in.Text(consequence.arguments) || !in.Text(consequence.commandLine) || !in.AtEnd()) {
    return std::nullopt;
  }
  consequence.what = static_cast<Consequence::What>(what);
  // This marks the answer as keywatch's own; a Consequence built locally keeps the default false.
  consequence.byKeywatch = true;
  return consequence;
}

}  // namespace orvo
