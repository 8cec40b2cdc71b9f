// An Event tree in memory for the native tests: entries kept in the registry's order, with an
// optional write that fails.
#pragma once

#include <algorithm>
#include <tuple>

#include "settings/event-entries.h"

namespace orvo::settings {

// Entries are kept in `entries` in insertion order, and only ReadEntries sorts them. Every
// accepted CreateEntry, WriteValue or RemoveEntry goes through Writable first, so each of them
// counts as one write against `writesLeftBeforeFailure`.
class MemoryEventStore : public EventStore {
 public:
  std::vector<Entry> entries;
  // A positive count n lets the next n writes succeed and refuses every write after them. 0
  // refuses all writes and leaves `entries` and `root` unchanged.
  int writesLeftBeforeFailure = -1;  // -1: writes never fail
  bool root = true;                  // the Event key; any write creates it

  bool RootExists() override { return root; }

  std::vector<Entry> ReadEntries() override {
    std::vector<Entry> sorted = entries;
    // Sorted by kind, then number. Being stable, it keeps the stored order of any entries that
    // tie.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) {
      return std::tie(a.kind, a.number) < std::tie(b.kind, b.number);
    });
    return sorted;
  }
  bool CreateEntry(int kind, std::uint32_t number) override {
    if (!Writable()) return false;
    Get(kind, number);
    return true;
  }
  // A value whose name SameValueName matches gets the new type and data but keeps its place and
  // stored name. Otherwise the value is appended.
  bool WriteValue(int kind, std::uint32_t number, const RawValue& value) override {
    if (!Writable()) return false;
    Entry& entry = Get(kind, number);
    for (auto& present : entry.values) {
      if (SameValueName(present.name, value.name)) {
        present.type = value.type;
        present.data = value.data;
        return true;
      }
    }
    entry.values.push_back(value);
    return true;
  }
  bool RemoveEntry(int kind, std::uint32_t number) override {
    if (!Writable()) return false;
    // Succeeds even when no entry matched.
    std::erase_if(entries, [&](const Entry& e) { return e.kind == kind && e.number == number; });
    return true;
  }

 private:
  bool Writable() {
    if (writesLeftBeforeFailure == 0) return false;
    if (writesLeftBeforeFailure > 0) --writesLeftBeforeFailure;
    // Any accepted write, even a removal, makes the root exist.
    root = true;
    return true;
  }
  // Finds the entry or appends an empty one, so CreateEntry and WriteValue create missing entries.
  // The returned reference is valid only until `entries` grows again.
  Entry& Get(int kind, std::uint32_t number) {
    for (auto& entry : entries) {
      if (entry.kind == kind && entry.number == number) return entry;
    }
    entries.push_back({kind, number, {}});
    return entries.back();
  }
};

}  // namespace orvo::settings
