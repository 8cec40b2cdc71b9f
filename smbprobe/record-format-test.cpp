// The viewers' renderings: the whole text against records whose every field has a value of
// its own (a field printed on another's line shows), escaping, UTF-8, fields without terminators.
#include <gtest/gtest.h>

#include <cstring>

#include "smbprobe/ansi-decoder.h"
#include "smbprobe/record-format.h"
#include "smbprobe/sysinfo-fill.h"
#include "smbprobe/test-table-builder.h"

namespace orvo {
namespace {

// Copies the text without a terminator, so the field must already be zero past it and the text
// must be shorter than N.
template <std::size_t N>
void Put(char16_t (&field)[N], std::u16string_view text) {
  std::copy(text.begin(), text.end(), field);
}

// No two fields share a value, and no number is another's in a different base.
SysInfoRecord DistinctRecord() {
  // Value-initialised, so every unit Put does not reach is zero and each string ends in a
  // terminator.
  SysInfoRecord r{};
  Put(r.szProductName2, u"Product P-1");
  Put(r.szSerialNumber, u"Serial S-2");
  Put(r.szSkuNumber, u"Sku K-3");
  Put(r.szBiosVersion, u"Bios B-4 - 05/06/2007");
  Put(r.szBoardVersion, u"Board V-8");
  Put(r.szProcessor, u"Processor C-9");
  r.wProcessorMaxSpeed = 2601;
  r.wTotalMemory = 3072;
  r.wUmaVideoSize = 96;
  PlatformCodeBlock& p = r.PlatformCode;
  Put(p.szCode, u"12AB345678901234567890123");
  Put(p.szCode04, u"xyz");
  p.nCode00 = 11;
  // 0xA2, 0xB4 and 0xC7 show as A2, B4 and C7 on the text's decoded line but as 162, 180 and 199
  // in JSON, which pins each rendering's base.
  p.nCode02 = 0xA2;
  p.nCode07 = 13;
  p.nCode08 = 0xB4;
  p.nCode10 = 15;
  p.nCode11 = 16;
  p.nCode12 = 0xC7;
  p.nCode14 = 18;
  p.nCode15 = 19;
  p.nCode16 = 20;
  p.nCode17 = 21;
  p.nCode18 = 22;
  p.nCode19 = 23;
  p.nCode20 = 24;
  p.nCode21 = 25;
  return r;
}

// The decoded line lists nCode00, nCode02, szCode04, then nCode07 through nCode21 in order: 11 A2
// xyz 13 and so on.
TEST(RecordFormat, TextShowsEveryFieldOnItsOwnLine) {
  EXPECT_EQ(FormatRecordText(DistinctRecord()),
            "Product name:           Product P-1\n"
            "Serial number:          Serial S-2\n"
            "SKU number:             Sku K-3\n"
            "BIOS:                   Bios B-4 - 05/06/2007\n"
            "Board version:          Board V-8\n"
            "Processor:              Processor C-9\n"
            "Processor max speed:    2601 MHz\n"
            "Installed memory:       3072 MB\n"
            "On-board video memory:  96 MB\n"
            "Platform code:          12AB345678901234567890123\n"
            "  decoded: 11 A2 xyz 13 B4 15 16 C7 18 19 20 21 22 23 24 25\n");
}

// PlatformCode is the only nested object, written on one line after the nine top-level members.
TEST(RecordFormat, JsonShowsEveryFieldUnderItsOwnName) {
  EXPECT_EQ(FormatRecordJson(DistinctRecord()),
            "{\n"
            "  \"szBiosVersion\": \"Bios B-4 - 05/06/2007\",\n"
            "  \"szSerialNumber\": \"Serial S-2\",\n"
            "  \"wTotalMemory\": 3072,\n"
            "  \"wUmaVideoSize\": 96,\n"
            "  \"szProcessor\": \"Processor C-9\",\n"
            "  \"szBoardVersion\": \"Board V-8\",\n"
            "  \"wProcessorMaxSpeed\": 2601,\n"
            "  \"szProductName2\": \"Product P-1\",\n"
            "  \"szSkuNumber\": \"Sku K-3\",\n"
            "  \"PlatformCode\": {\"szCode\": \"12AB345678901234567890123\", \"szCode04\": \"xyz\", "
            "\"nCode00\": 11, \"nCode02\": 162, \"nCode07\": 13, \"nCode08\": 180, \"nCode10\": 15, "
            "\"nCode11\": 16, \"nCode12\": 199, \"nCode14\": 18, \"nCode15\": 19, \"nCode16\": 20, "
            "\"nCode17\": 21, \"nCode18\": 22, \"nCode19\": 23, \"nCode20\": 24, \"nCode21\": 25}\n"
            "}\n");
}

// The native viewer's whole path: a table whose structures each give a value of their own,
// filled and printed.
TEST(RecordFormat, ViewerTextOfATableWithDistinctValues) {
  using namespace orvo::testing;
  // The two memory devices sum to 3072 MB, the BIOS version "Ver. B-4" shows as "B-4" before its
  // date, and the code given to System comes back split into the pieces 98, CD, 765 and onwards.
  const auto bytes = JoinTable({
      System("Product P-1", "98CD765432109876543210987", "Serial S-2", "Sku K-3"),
      Bios("Ver. B-4", "05/06/2007"),
      Baseboard("Board V-8"),
      Processor("Processor C-9", 2601),
      MemoryDevice(2048),
      MemoryDevice(1024),
      OnBoardDevices({{0x83, "96MB"}}),
  });
  Cp1252Decoder decoder;
  SmBiosTable table(bytes.data(), static_cast<std::int32_t>(bytes.size()), decoder);
  SysInfoRecord record{};
  FillSysInfoRecord(table, record);
  EXPECT_EQ(FormatRecordText(record),
            "Product name:           Product P-1\n"
            "Serial number:          Serial S-2\n"
            "SKU number:             Sku K-3\n"
            "BIOS:                   B-4 - 05/06/2007\n"
            "Board version:          Board V-8\n"
            "Processor:              Processor C-9\n"
            "Processor max speed:    2601 MHz\n"
            "Installed memory:       3072 MB\n"
            "On-board video memory:  96 MB\n"
            "Platform code:          98CD765432109876543210987\n"
            "  decoded: 98 CD 765 4 32 1 0 98 7 6 5 4 3 2 1 0\n");
}

TEST(RecordFormat, JsonEscapesAndEncodes) {
  SysInfoRecord record{};
  std::u16string product = u"Jump\"deck\\ \u00E9\u20AC\x01";
  std::copy(product.begin(), product.end(), record.szProductName2);
  // The pair D83D DE00 becomes the four bytes F0 9F 98 80, while the lone D800 becomes U+FFFD,
  // written EF BF BD.
  const std::u16string pair = u"\xD83D\xDE00|\xD800|";
  std::copy(pair.begin(), pair.end(), record.szSerialNumber);
  // With no terminator the rendering reads the whole field: 64 Z.
  std::fill(std::begin(record.szSkuNumber), std::end(record.szSkuNumber), u'Z');  // no terminator
  record.wTotalMemory = 4096;
  // A negative value and 0xFFFFFFFF must come out in decimal as -3 and 4294967295.
  record.PlatformCode.nCode00 = -3;
  record.PlatformCode.nCode02 = 0xFFFFFFFF;
  const std::string json = FormatRecordJson(record);
  EXPECT_NE(json.find(R"("szProductName2": "Jump\"deck\\ é€\u0001")"), std::string::npos) << json;
  EXPECT_NE(json.find("\"szSerialNumber\": \"\xF0\x9F\x98\x80|\xEF\xBF\xBD|\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"szSkuNumber\": \"" + std::string(64, 'Z') + "\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"wTotalMemory\": 4096,"), std::string::npos) << json;
  EXPECT_NE(json.find("\"nCode00\": -3"), std::string::npos) << json;
  EXPECT_NE(json.find("\"nCode02\": 4294967295"), std::string::npos) << json;
  // The text rendering escapes nothing: the quote, backslash and 0x01 pass through raw, with é and
  // € as the UTF-8 bytes C3 A9 and E2 82 AC.
  const std::string text = FormatRecordText(record);
  EXPECT_NE(text.find("Installed memory:       4096 MB\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Product name:           Jump\"deck\\ \xC3\xA9\xE2\x82\xAC\x01\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace orvo
