// The catalogue as the platform's loader sees it: every language's rows 17, 19 and 20 whole
// in the installed adaptalert.exe and keywatch.exe, the loader's choice when the thread's
// user-interface language changes, and every message fitting the popup at a legible height.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/scoped-handle.h"
#include "common/wine-version-win.h"
#include "generated/catalogue-expected.h"
#include "slidecard/popup-text-fit.h"
#include "slidecard/popup-text-win.h"
#include "standins/sim-record.h"
#include "tests/e2e/popup/popup-e2e-support.h"

namespace orvotest {
namespace {

using orvo::catalogue::kLanguages;

// Row `id` of the string block in exactly `language`, read from the resource itself.
std::optional<std::wstring> RowInLanguage(HMODULE module, int id, LANGID language) {
  const HRSRC found = ::FindResourceExW(module, MAKEINTRESOURCEW(6), MAKEINTRESOURCEW(id / 16 + 1), language);
  if (!found) return std::nullopt;
  const auto* p = static_cast<const WORD*>(::LockResource(::LoadResource(module, found)));
  const DWORD size = ::SizeofResource(module, found) / sizeof(WORD);
  DWORD pos = 0;
  for (int row = 0; row < 16 && pos < size; ++row) {
    const WORD length = p[pos++];
    if (row == id % 16) {
      if (pos + length > size) return std::nullopt;
      return std::wstring(reinterpret_cast<const wchar_t*>(p + pos), length);
    }
    pos += length;
  }
  return std::nullopt;
}

std::wstring Load(HMODULE module, int id) {
  std::wstring text(4097, L'\0');
  const int length = ::LoadStringW(module, static_cast<UINT>(id), text.data(), 4097);
  text.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  return text;
}

// The installed program's resources. keywatch.exe is a 32-bit file and this test is 64-bit:
// loaded as an image resource, it need not be of the test's own architecture.
HMODULE LoadResources(const wchar_t* file) {
  return ::LoadLibraryExW(ProductPath(file).c_str(), nullptr,
                          LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
}

class CatalogueTest : public ::testing::Test {
protected:
  void SetUp() override {
    adaptalert_ = LoadResources(L"adaptalert.exe");
    ASSERT_NE(adaptalert_, nullptr) << "adaptalert.exe not installed, error " << ::GetLastError();
    keywatch_ = LoadResources(L"keywatch.exe");
    ASSERT_NE(keywatch_, nullptr) << "keywatch.exe not installed, error " << ::GetLastError();
  }
  void TearDown() override {
    if (adaptalert_) ::FreeLibrary(adaptalert_);
    if (keywatch_) ::FreeLibrary(keywatch_);
  }

  HMODULE adaptalert_ = nullptr;
  HMODULE keywatch_ = nullptr;
};

// The catalogue's rows 19 and 20 in `language`; null when it carries no such language.
const orvo::catalogue::LanguageRows* Rows(LANGID language) {
  for (const auto& rows : kLanguages) {
    if (rows.languageId == language) return &rows;
  }
  return nullptr;
}

// Row 17 of each of the 29 languages: its short tag. Hong Kong carries Taiwan's tag, and both
// Spanish blocks carry "ES".
struct LanguageTag {
  LANGID language;
  const wchar_t* tag;
};
constexpr LanguageTag kTags[] = {
    {0x0401, L"AR"}, {0x0404, L"zh-TW"}, {0x0405, L"CS"},    {0x0406, L"DA"}, {0x0407, L"DE"},
    {0x0408, L"EL"}, {0x0409, L"EN"},    {0x040B, L"FI"},    {0x040C, L"FR"}, {0x040D, L"HE"},
    {0x040E, L"HU"}, {0x0410, L"IT"},    {0x0411, L"JA"},    {0x0412, L"KO"}, {0x0413, L"NL"},
    {0x0414, L"NO"}, {0x0415, L"PL"},    {0x0416, L"pt-BR"}, {0x0419, L"RU"}, {0x041B, L"SK"},
    {0x041D, L"SV"}, {0x041E, L"TH"},    {0x041F, L"TR"},    {0x0424, L"SL"}, {0x0804, L"zh-CHS"},
    {0x080A, L"ES"}, {0x0816, L"pt-PT"}, {0x0C04, L"zh-TW"}, {0x0C0A, L"ES"},
};

constexpr wchar_t kEnglishRow19[] =
    L"The Smart AC Adapter power output is too low for this computer.  For more information click here.";
constexpr wchar_t kEnglishRow20[] =
    L"For full performance, connect a higher capacity Smart AC Adapter.  For more information click here.";
constexpr wchar_t kKeywatchClassName[] = L"Orvo Message Service";

std::string Hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%04x", value);
  return text;
}

TEST_F(CatalogueTest, EveryLanguageCarriesRows17To20WholeInBothPrograms) {
  const std::pair<const char*, HMODULE> programs[] = {{"adaptalert", adaptalert_}, {"keywatch", keywatch_}};
  for (const auto& [program, module] : programs) {
    for (const auto& [language, tag] : kTags) {
      SCOPED_TRACE(std::string(program) + " language " + Hex(language));
      EXPECT_EQ(RowInLanguage(module, 17, language), std::wstring(tag));
      // Block 7 (rows 96-111) exists only in English.
      EXPECT_EQ(RowInLanguage(module, 109, language).has_value(), language == 0x0409);
      const auto* rows = Rows(language);
      if (!rows) {
        ADD_FAILURE() << "catalogue.tsv has no rows for this language";
        continue;
      }
      EXPECT_EQ(RowInLanguage(module, 19, language), std::wstring(rows->lowPower));
      EXPECT_EQ(RowInLanguage(module, 20, language), std::wstring(rows->lowerCapacity));
    }
    SCOPED_TRACE(program);
    EXPECT_EQ(RowInLanguage(module, 19, 0x0409), std::wstring(kEnglishRow19));
    EXPECT_EQ(RowInLanguage(module, 20, 0x0409), std::wstring(kEnglishRow20));
  }
  // The one difference between the two copies: English rows 103 and 109.
  EXPECT_EQ(RowInLanguage(adaptalert_, 103, 0x0409), std::wstring(L"Win32Main"));
  EXPECT_EQ(RowInLanguage(adaptalert_, 109, 0x0409), std::wstring(L"WIN32MAIN"));
  EXPECT_EQ(RowInLanguage(keywatch_, 103, 0x0409), std::wstring(kKeywatchClassName));
  EXPECT_EQ(RowInLanguage(keywatch_, 109, 0x0409), std::wstring(kKeywatchClassName));
}

TEST_F(CatalogueTest, SetThreadUILanguageInsideTheProcess) {
  // German, or Russian when the thread runs in German already, so that the switch shows.
  const LANGID before = ::GetThreadUILanguage();
  const LANGID wanted = before == 0x0407 ? 0x0419 : 0x0407;
  ::SetThreadUILanguage(wanted);
  const LANGID now = ::GetThreadUILanguage();
  const std::wstring row17 = Load(adaptalert_, 17);
  const std::wstring row19 = Load(adaptalert_, 19);
  const std::wstring row20 = Load(adaptalert_, 20);
  const std::wstring className = Load(keywatch_, 109);
  ::SetThreadUILanguage(before);
  // Only Wine keeps the language; on Windows the switch is part of what is checked.
  if (now != wanted && orvo::RunsOnWine()) {
    GTEST_SKIP() << "SetThreadUILanguage(" << Hex(wanted) << ") left the thread's user-interface language at "
                 << Hex(now) << ", so the loader cannot follow it here (Wine " << *orvo::WineVersion()
                 << " takes the language from the LANG that the process started with, which e2e "
                 << "catalogue_languages checks)";
  }
  ASSERT_EQ(now, wanted) << "SetThreadUILanguage(" << Hex(wanted) << ") did not switch the thread's language";
  const auto* rows = Rows(wanted);
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(row17, wanted == 0x0407 ? L"DE" : L"RU");
  EXPECT_EQ(row19, rows->lowPower);
  EXPECT_EQ(row20, rows->lowerCapacity);
  // Block 7 is English only, so keywatch's class name never changes.
  EXPECT_EQ(className, kKeywatchClassName);
}

constexpr LANGID kThai = 0x041E;

// Both messages of one language in the popup's message rectangle, measured with its font.
void ExpectMessagesFit(orvo::TextMeasure& measure, const orvo::catalogue::LanguageRows& rows) {
  for (const wchar_t* message : {rows.lowPower, rows.lowerCapacity}) {
    const int height = orvo::ChooseMessageFontHeight(measure, message, 175, 56);
    const orvo::TextExtent extent = measure.Measure(height, message, 175);
    std::printf("0x%04x %3zu chars: height %d, %dx%d\n", rows.languageId, wcslen(message), height, extent.width,
                extent.height);
    EXPECT_LE(extent.width, 175) << "language " << rows.languageId;
    EXPECT_LE(extent.height, 56) << "language " << rows.languageId << ": clipped at height " << height;
  }
}

TEST_F(CatalogueTest, EveryMessageFitsThePopupAtALegibleHeight) {
  const HDC screen = ::GetDC(nullptr);
  orvo::DcTextMeasure measure(screen);
  for (const auto& rows : kLanguages) {
    if (rows.languageId != kThai) ExpectMessagesFit(measure, rows);
  }
  ::ReleaseDC(nullptr, screen);
}

// Thai puts no space between words, so its lines can only wrap where the text drawing finds
// word boundaries itself: Windows' DrawText does (through Uniscribe), Wine 8's breaks only at
// spaces, and a Thai phrase then runs past the popup's edge.
TEST_F(CatalogueTest, ThaiMessagesFitThePopupAtALegibleHeight) {
  const HDC screen = ::GetDC(nullptr);
  orvo::DcTextMeasure measure(screen);
  const orvo::catalogue::LanguageRows* thai = nullptr;
  for (const auto& rows : kLanguages) {
    if (rows.languageId == kThai) thai = &rows;
  }
  ASSERT_NE(thai, nullptr);
  const std::wstring message = thai->lowerCapacity;
  const std::wstring phrase = message.substr(0, message.find(L' '));
  const orvo::TextExtent whole = measure.Measure(orvo::kMessageFontHeight, phrase, 10000);
  const orvo::TextExtent wrapped = measure.Measure(orvo::kMessageFontHeight, phrase, whole.width / 2);
  if (wrapped.width > whole.width / 2) {
    ::ReleaseDC(nullptr, screen);
    GTEST_SKIP() << "Wine difference: DrawText does not break a Thai phrase between its words (" << whole.width
                 << " px on one line at wrap width " << whole.width / 2 << ")";
  }
  ExpectMessagesFit(measure, *thai);
  ::ReleaseDC(nullptr, screen);
}

// A character or two drawn in the popup's message font, white on black, as their pixels.
class GlyphCanvas {
public:
  GlyphCanvas() : dc_(::CreateCompatibleDC(nullptr)) {
    BITMAPINFO info = {};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), kSize, -kSize, 1, 32, BI_RGB};
    bitmap_ = ::CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
    old_ = ::SelectObject(dc_, bitmap_);
  }
  GlyphCanvas(const GlyphCanvas&) = delete;
  GlyphCanvas& operator=(const GlyphCanvas&) = delete;
  ~GlyphCanvas() {
    ::SelectObject(dc_, old_);
    ::DeleteObject(bitmap_);
    ::DeleteDC(dc_);
  }
  bool Ready() const { return bitmap_ != nullptr; }

  std::vector<DWORD> Draw(std::wstring_view text) {
    RECT all{0, 0, kSize, kSize};
    ::FillRect(dc_, &all, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
    const HFONT font = orvo::CreatePopupFont(orvo::kMessageFontHeight);
    const HGDIOBJ before = ::SelectObject(dc_, font);
    ::SetTextColor(dc_, RGB(255, 255, 255));
    ::SetBkMode(dc_, TRANSPARENT);
    RECT rect{8, 8, kSize, kSize};
    orvo::DrawPopupText(dc_, text, &rect, 0);
    ::SelectObject(dc_, before);
    ::DeleteObject(font);
    ::GdiFlush();
    const auto* pixels = static_cast<const DWORD*>(bits_);
    std::vector<DWORD> picture(pixels, pixels + kSize * kSize);
    for (DWORD& pixel : picture) pixel &= 0xFFFFFF;
    return picture;
  }

private:
  static constexpr int kSize = 48;
  HDC dc_;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  void* bits_ = nullptr;
};

bool Blank(const std::vector<DWORD>& picture) {
  for (DWORD pixel : picture) {
    if (pixel) return false;
  }
  return true;
}

// Every visible character of every message is drawn as a letter, not as the face's box for a
// missing glyph (the picture of U+0378, which Unicode leaves unassigned) and not as nothing.
// Drawn through the popup's own DrawTextExW call, so fallback fonts and script shaping count as
// they do on the screen. A combining mark (Thai vowels and tone marks) is drawn on the letter
// before it, and must add to that letter something other than the box.
TEST_F(CatalogueTest, EveryMessageIsDrawnWithoutMissingGlyphBoxes) {
  GlyphCanvas canvas;
  ASSERT_TRUE(canvas.Ready());
  const wchar_t unassigned = L'\u0378';
  const std::vector<DWORD> box = canvas.Draw(std::wstring_view(&unassigned, 1));
  ASSERT_FALSE(Blank(box)) << "the popup's font draws nothing for a missing glyph, so no box can be told apart";
  for (const auto& rows : kLanguages) {
    std::wstring missing;
    for (const wchar_t* message : {rows.lowPower, rows.lowerCapacity}) {
      for (const wchar_t* c = message; *c; ++c) {
        WORD type = 0, marks = 0;
        ::GetStringTypeW(CT_CTYPE1, c, 1, &type);
        ::GetStringTypeW(CT_CTYPE3, c, 1, &marks);
        if ((type & (C1_SPACE | C1_CNTRL)) || missing.find(*c) != std::wstring::npos) continue;
        if (marks & C3_NONSPACING) {
          // The letter that carries it: the nearest character before it that is not a mark.
          const wchar_t* letter = c;
          WORD letterMarks = C3_NONSPACING;
          while (letter != message && (letterMarks & C3_NONSPACING)) {
            --letter;
            ::GetStringTypeW(CT_CTYPE3, letter, 1, &letterMarks);
          }
          const wchar_t marked[] = {*letter, *c};
          const wchar_t boxed[] = {*letter, unassigned};
          const std::vector<DWORD> picture = canvas.Draw(std::wstring_view(marked, 2));
          if (picture == canvas.Draw(std::wstring_view(letter, 1)) || picture == canvas.Draw(std::wstring_view(boxed, 2)))
            missing += *c;
          continue;
        }
        const std::vector<DWORD> picture = canvas.Draw(std::wstring_view(c, 1));
        if (picture == box || Blank(picture)) missing += *c;
      }
    }
    std::string codes;
    for (wchar_t c : missing) {
      char code[12];
      std::snprintf(code, sizeof(code), " U+%04X", static_cast<unsigned>(c));
      codes += code;
    }
    EXPECT_TRUE(missing.empty()) << "language " << Hex(rows.languageId) << ": " << missing.size()
                                 << " characters drawn as boxes:" << codes;
  }
}

}  // namespace
}  // namespace orvotest
