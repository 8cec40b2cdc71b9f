// The registry wrapper against Wine's real registry, in a private key per test.
#include "common/registry-win.h"

#include <gtest/gtest.h>

namespace {

// Every test in this fixture uses this one key under HKEY_CURRENT_USER.
const std::wstring kTestKey = L"Software\\OrvoSim\\Tests\\registry-win";

class RegistryWin : public ::testing::Test {
protected:
  void SetUp() override {
    // Clearing first removes values left by an aborted run. DeleteKeyTree returns true when the
    // key is already absent.
    orvo::DeleteKeyTree(HKEY_CURRENT_USER, kTestKey);
    key_ = orvo::CreateKey(HKEY_CURRENT_USER, kTestKey);
    ASSERT_TRUE(key_);
  }
  void TearDown() override {
    // The fixture's own handle is closed before the tree is deleted.
    key_.reset();
    EXPECT_TRUE(orvo::DeleteKeyTree(HKEY_CURRENT_USER, kTestKey));
  }
  orvo::ScopedKey key_;
};

TEST_F(RegistryWin, ValuesRoundTripOnlyAsTheirOwnType) {
  // These bytes contain zeros inside them, so the read must return all five bytes and not stop at
  // a zero.
  const std::uint8_t bytes[] = {0x69, 0x21, 0x00, 0x00, 0x05};
  ASSERT_TRUE(orvo::WriteBinaryValue(key_.get(), L"bin", bytes, sizeof(bytes)));
  ASSERT_TRUE(orvo::WriteStringValue(key_.get(), L"sz", L"C:\\Program Files\\x.exe"));
  ASSERT_TRUE(orvo::WriteDwordValue(key_.get(), L"dw", 0xdeadbeef));

  EXPECT_EQ(orvo::ReadBinaryValue(key_.get(), L"bin"), std::vector<std::uint8_t>(bytes, bytes + 5));
  EXPECT_EQ(orvo::ReadStringValue(key_.get(), L"sz"), L"C:\\Program Files\\x.exe");
  EXPECT_EQ(orvo::ReadDwordValue(key_.get(), L"dw"), 0xdeadbeefu);

  // Each reader asks for one type only, so a value of another type, or a missing name, gives
  // nullopt instead of being reinterpreted.
  EXPECT_FALSE(orvo::ReadBinaryValue(key_.get(), L"sz"));
  EXPECT_FALSE(orvo::ReadBinaryValue(key_.get(), L"dw"));
  EXPECT_FALSE(orvo::ReadStringValue(key_.get(), L"bin"));
  EXPECT_FALSE(orvo::ReadDwordValue(key_.get(), L"bin"));
  EXPECT_FALSE(orvo::ReadBinaryValue(key_.get(), L"missing"));
}

TEST_F(RegistryWin, EmptyAndLongValuesAreReadWhole) {
  // Null data of size zero stores an empty value, which reads back as an engaged empty vector
  // rather than nullopt.
  ASSERT_TRUE(orvo::WriteBinaryValue(key_.get(), L"empty", nullptr, 0));
  auto empty = orvo::ReadBinaryValue(key_.get(), L"empty");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  // With its terminator this is 80002 bytes, far past the 256-byte first read, so the buffer must
  // grow.
  const std::wstring longText(40000, L'x');
  ASSERT_TRUE(orvo::WriteStringValue(key_.get(), L"long", longText));
  EXPECT_EQ(orvo::ReadStringValue(key_.get(), L"long"), longText);
}

TEST_F(RegistryWin, StringWithoutTerminatorIsReadThroughItsOwnSize) {
  // Lengths around the reader's first buffer (256 bytes) and far beyond it, each stored with
  // no terminator; every character must come back, and nothing past them.
  for (const std::size_t chars : {std::size_t{1}, std::size_t{3}, std::size_t{126}, std::size_t{127},
                                  std::size_t{128}, std::size_t{129}, std::size_t{255}, std::size_t{40000}}) {
    std::wstring raw(chars, L'\0');
    for (std::size_t i = 0; i < chars; ++i) raw[i] = static_cast<wchar_t>(L'a' + i % 26);
    // The byte count is exactly chars times two, with no terminator. For example, 127 characters
    // is 254 bytes, 128 fills 256 exactly, and 129 is 258.
    ASSERT_EQ(::RegSetValueExW(key_.get(), L"raw", 0, REG_SZ, reinterpret_cast<const BYTE*>(raw.data()),
                               static_cast<DWORD>(chars * sizeof(wchar_t))),
              ERROR_SUCCESS);
    const auto text = orvo::ReadStringValue(key_.get(), L"raw");
    ASSERT_TRUE(text.has_value()) << chars << " characters";
    EXPECT_EQ(*text, raw) << chars << " characters";
  }
  // An odd byte count: the whole characters come back, and no stray one beyond them.
  const wchar_t odd[] = {L'x', L'y', L'z'};
  // Five bytes hold two whole characters and half of 'z'. ReadStringValue keeps whole characters
  // only (5 / 2 = 2), though the read may still report extra bytes.
  ASSERT_EQ(::RegSetValueExW(key_.get(), L"odd", 0, REG_SZ, reinterpret_cast<const BYTE*>(odd), 5), ERROR_SUCCESS);
  const auto text = orvo::ReadStringValue(key_.get(), L"odd");
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->substr(0, 2), L"xy");
  EXPECT_LE(text->size(), 3u);
}

TEST_F(RegistryWin, DeleteKeyTreeRemovesChildren) {
  { auto child = orvo::CreateKey(HKEY_CURRENT_USER, kTestKey + L"\\a\\b"); ASSERT_TRUE(child); }
  key_.reset();
  EXPECT_TRUE(orvo::DeleteKeyTree(HKEY_CURRENT_USER, kTestKey));
  EXPECT_FALSE(orvo::OpenKey(HKEY_CURRENT_USER, kTestKey, KEY_READ));
  // The key is recreated so that key_ holds a handle again, as it does in every other test when
  // TearDown runs.
  key_ = orvo::CreateKey(HKEY_CURRENT_USER, kTestKey);
}

}  // namespace
