// The user's Event tree in HKEY_CURRENT_USER, read and written value by value with the types
// and bytes given: nothing is converted on the way.
#pragma once

#include "settings/event-entries.h"

namespace orvo::settings {

class RegistryEventStore : public EventStore {
 public:
  bool RootExists() override;
  std::vector<Entry> ReadEntries() override;
  bool CreateEntry(int kind, std::uint32_t number) override;
  bool WriteValue(int kind, std::uint32_t number, const RawValue& value) override;
  bool RemoveEntry(int kind, std::uint32_t number) override;
};

}  // namespace orvo::settings
