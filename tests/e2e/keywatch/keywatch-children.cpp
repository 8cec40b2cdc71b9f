// Children of a keywatch process, found through a process snapshot.
#include "tests/e2e/keywatch/keywatch-children.h"

#include <tlhelp32.h>

#include "common/scoped-handle.h"
#include "standins/sim-client.h"

namespace kwtest {

namespace {

ULONGLONG CreationTime(HANDLE process) {
  FILETIME created = {}, exited = {}, kernel = {}, user = {};
  if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

bool HasLiveChild(DWORD parent, ULONGLONG parentCreated) {
  orvo::ScopedFile snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return false;
  PROCESSENTRY32W entry = {sizeof(entry)};
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ParentProcessID != parent) continue;
    // A process in the snapshot is alive; one that cannot be asked its age is counted as ours.
    orvo::ScopedHandle child(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, entry.th32ProcessID));
    if (!child) return true;
    const ULONGLONG created = CreationTime(child.get());
    if ((created == 0 || created >= parentCreated) && ::WaitForSingleObject(child.get(), 0) == WAIT_TIMEOUT) return true;
  }
  return false;
}

}  // namespace

bool WaitForChildrenToEnd(HANDLE keywatch, DWORD timeoutMs) {
  const DWORD pid = ::GetProcessId(keywatch);
  const ULONGLONG created = CreationTime(keywatch);
  return orvosim::WaitFor([&] { return !HasLiveChild(pid, created); }, timeoutMs);
}

}  // namespace kwtest
