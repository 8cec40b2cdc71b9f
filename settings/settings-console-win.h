// The command line's Windows side: standard output and error (the parent's console when this
// GUI program was started from one, else the handles it was given), files, and the strings of
// this program's string table.
#pragma once

#include <windows.h>

#include <string>

#include "common/scoped-handle.h"
#include "settings/settings-cli.h"

namespace orvo::settings {

// A string of the table; empty when the id has none.
std::wstring LoadText(int id);

class ConsoleCli : public CliPlatform {
 public:
  ConsoleCli();
  void Out(const std::wstring& text) override;
  void Err(const std::wstring& line) override;
  FileRead ReadFile(const std::wstring& path) override;
  bool WriteFile(const std::wstring& path, const std::string& bytes) override;

 private:
  ScopedFile console_;  // the parent's console output, when borrowed
  HANDLE out_ = nullptr;
  HANDLE err_ = nullptr;
};

}  // namespace orvo::settings
