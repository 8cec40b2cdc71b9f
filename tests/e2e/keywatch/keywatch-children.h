// Waits until every program that a keywatch process started has ended, so a test that checks
// that nothing (more) was started does not rest on a sleep.
#pragma once

#include <windows.h>

namespace kwtest {

// True once no process that `keywatch` created is alive (false after `timeoutMs`). Process
// ids are reused, so a process counts only when it was created after keywatch itself.
bool WaitForChildrenToEnd(HANDLE keywatch, DWORD timeoutMs = 10000);

}  // namespace kwtest
