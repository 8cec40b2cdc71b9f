// What one press of a button entry does, worked out without pressing: the entry's raw values
// are read as keywatch's registry reader reads them, keywatch's own RunButtonAction runs
// against them with a platform that only records, and the start rule names the program that
// would run. Both keywatch (answering a preview query) and the settings program use it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "buttonrules/start-application-plan.h"

namespace orvo {

inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegExpandSz = 2;
inline constexpr std::uint32_t kRegDword = 4;

struct RawValue {
  std::wstring name;
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
  bool operator==(const RawValue&) const = default;
};

// One button key: kind is kBezelButton or kHotKey; values in the store's order.
struct Entry {
  int kind = 0;
  std::uint32_t number = 0;
  std::vector<RawValue> values;
  bool operator==(const Entry&) const = default;
};

RawValue StringValue(const std::wstring& name, const std::wstring& text);  // REG_SZ with its null
RawValue DwordValue(const std::wstring& name, std::uint32_t value);

// Registry value names compare without regard to case.
bool SameValueName(std::wstring_view a, std::wstring_view b);
const RawValue* FindValue(const Entry& entry, std::wstring_view name);
// The text of a REG_SZ value, up to its first null; nullopt when absent or of another type.
std::optional<std::wstring> StringOf(const Entry& entry, const std::wstring& name);
// As keywatch reads a string (RegGetValueW, RRF_RT_REG_SZ): REG_SZ as it is, REG_EXPAND_SZ
// with its %variables% expanded from `environment`; nullopt for any other type.
std::optional<std::wstring> StringAsPressReads(const Entry& entry, const std::wstring& name,
                                               const EnvironmentLookup& environment);
// %NAME% replaced by the variable's value; an undefined variable, or a lone '%', stays as it is.
std::wstring ExpandEnvironment(std::wstring_view text, const EnvironmentLookup& environment);

// What a press of the entry does.
struct Consequence {
  enum class What {
    StartsProgram,
    TogglesKeyboard,
    NothingNotFound,
    NothingNoProgram,
    NothingNoShow,
    NothingNotAProgram
  };
  What what = What::NothingNoProgram;
  std::wstring program;    // StartsProgram, NothingNotAProgram: the image
  std::wstring arguments;  // StartsProgram: what follows the program on the line, trimmed
  std::wstring commandLine;
  // False when keywatch itself did not answer and the settings program worked it out.
  bool byKeywatch = false;
  bool operator==(const Consequence&) const = default;
};
// `world` is the machine as the pressing keywatch sees it: its files, search folders, current
// folder and environment.
Consequence WhatAPressDoes(const Entry& entry, const PathProbe& world);
bool StartsNothing(const Consequence& consequence);

}  // namespace orvo
