// The Event tree's button entries as the settings program sees them: raw values (kept byte for
// byte, whatever their type), what a press of an entry would do (worked out by keywatch's own
// rules), and the changes the program makes. The registry is reached only through EventStore.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "buttonrules/press-preview.h"
#include "buttonrules/start-application-plan.h"

namespace orvo::settings {

// The user's Event tree. Only keys whose names are a button's key name ("%04d" of 0..65535)
// are entries; any other key is left alone.
class EventStore {
 public:
  virtual ~EventStore() = default;
  // Whether the Event key exists.
  virtual bool RootExists() = 0;
  // Bezel buttons first, then hotkeys, each by number.
  virtual std::vector<Entry> ReadEntries() = 0;
  // Creates the key (and the Event root) when missing; true when it exists afterwards.
  virtual bool CreateEntry(int kind, std::uint32_t number) = 0;
  // Creates the key (and the Event root) when missing.
  virtual bool WriteValue(int kind, std::uint32_t number, const RawValue& value) = 0;
  // True when the key is gone afterwards.
  virtual bool RemoveEntry(int kind, std::uint32_t number) = 0;
};

// The tree as a press sees it. Without the Event key keywatch writes the eight defaults at the
// next press and acts on them: this view then reads the defaults, and writes them, in their
// order, before its first change, so one change never drops the other buttons' defaults.
class PressView : public EventStore {
 public:
  explicit PressView(EventStore& store) : store_(store) {}
  bool RootExists() override { return true; }
  std::vector<Entry> ReadEntries() override;
  bool CreateEntry(int kind, std::uint32_t number) override;
  bool WriteValue(int kind, std::uint32_t number, const RawValue& value) override;
  bool RemoveEntry(int kind, std::uint32_t number) override;

 private:
  bool EnsureTree();
  EventStore& store_;
};

// The default tree as entries, values in writing order.
std::vector<Entry> DefaultEntries();

// 0305 for a number of 305: the key's name.
std::wstring KindWord(int kind);  // "bezel" or "hotkey"
std::optional<int> KindFromWord(const std::wstring& word);
// "305" or "0305" -> 305: up to five decimal digits, at most 65535; nullopt otherwise.
std::optional<std::uint32_t> ParseButtonNumber(const std::wstring& text);
// "0305" -> 305; nullopt for anything that is not a button's key name.
std::optional<std::uint32_t> NumberFromKeyName(const std::wstring& name);

// What a press of an entry does: keywatch's own answer when it runs, else worked out here.
using PreviewSource = std::function<Consequence(const Entry& entry)>;

// The name a new program entry gets when none is given: its file name without extension; with
// its extension where that name alone would select the keyboard toggle.
std::wstring ProgramTitle(const std::wstring& commandLine);
// The entry as SetProgram leaves it: ApplicationPath = the line, ActionName = the name given,
// else the present name of a program entry, else the program's title.
Entry WithProgram(Entry entry, const std::wstring& commandLine, const std::optional<std::wstring>& name);
// The entry as SetKeyboard leaves it.
Entry WithKeyboard(Entry entry);

enum class ChangeResult { Done, NoSuchEntry, NameSelectsKeyboard, KeyboardNameFixed, WriteFailed };
// Sets ApplicationPath and ActionName (the name given, else a program entry's present name,
// else the program's title). Other values are kept.
ChangeResult SetProgram(EventStore& store, int kind, std::uint32_t number, const std::wstring& commandLine,
                        const std::optional<std::wstring>& name);
// ActionName "Virtual Keyboard", and "Show" = 0 unless a readable "Show" is there.
ChangeResult SetKeyboard(EventStore& store, int kind, std::uint32_t number);
// A keyboard entry keeps its name: that exact text is what selects the toggle.
ChangeResult Rename(EventStore& store, int kind, std::uint32_t number, const std::wstring& name);
ChangeResult Remove(EventStore& store, int kind, std::uint32_t number);
// The eight default entries get their default values; every other entry is removed. Values of
// other names inside the default keys are kept.
ChangeResult RestoreDefaults(EventStore& store);
// Makes the tree hold exactly `entries`, value for value.
ChangeResult ReplaceAll(EventStore& store, const std::vector<Entry>& entries);

}  // namespace orvo::settings
