// The preview query's keywatch side; see press-query-win.h. Not gated by the session state:
// it reads nothing but the query and starts nothing.
#include "keywatch/press-query-win.h"

#include <cstdint>
#include <vector>

#include "buttonrules/press-query.h"
#include "buttonrules/start-application-win.h"

namespace {

// A hung asker holds the message window no longer than this.
constexpr UINT kAnswerTimeoutMs = 1000;

}  // namespace

LRESULT OnPressQuery(HWND window, WPARAM asker, LPARAM copyData) {
  const auto* query = reinterpret_cast<const COPYDATASTRUCT*>(copyData);
  const HWND askerWindow = reinterpret_cast<HWND>(asker);
  if (!query || query->dwData != orvo::kPressQueryTag || !::IsWindow(askerWindow)) return FALSE;
  const auto entry = orvo::DecodePressQuery(static_cast<const std::uint8_t*>(query->lpData), query->cbData);
  if (!entry) return FALSE;
  std::vector<std::uint8_t> answer = orvo::EncodePressAnswer(orvo::WhatAPressDoes(*entry, orvo::MachinePathProbe()));
  COPYDATASTRUCT reply = {orvo::kPressAnswerTag, static_cast<DWORD>(answer.size()), answer.data()};
  DWORD_PTR accepted = 0;
  // SMTO_BLOCK: nothing else runs on this window while the asker takes its answer.
  const LRESULT sent = ::SendMessageTimeoutW(askerWindow, WM_COPYDATA, reinterpret_cast<WPARAM>(window),
                                             reinterpret_cast<LPARAM>(&reply), SMTO_BLOCK | SMTO_ABORTIFHUNG,
                                             kAnswerTimeoutMs, &accepted);
  return sent && accepted ? TRUE : FALSE;
}
