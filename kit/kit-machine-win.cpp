// The simulated machine on a real Windows machine: copied on, and taken off exactly as it came.
// Folders that were absent are removed whole afterwards (the tests' records and answer files go
// with them); anything that was present is moved aside first and moved back afterwards.
#include "kit/kit-machine-win.h"

#include <shlobj.h>
#include <tlhelp32.h>

#include <algorithm>
#include <set>

#include "common/registry-win.h"
#include "common/scoped-handle.h"
#include "standins/sim-client.h"
#include "standins/sim-paths.h"

namespace orvokit {
// Converts UTF-8 to UTF-16 in one call. A UTF-8 string never needs more UTF-16 units than it has
// bytes, so text.size() is a large enough buffer, and the result is then cut to the count written.
// Empty or undecodable input gives an empty string, because the call then returns 0.
std::wstring Wide(const std::string& text) {
  std::wstring wide(text.size(), L'\0');
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                                      static_cast<int>(wide.size()));
  wide.resize(n > 0 ? n : 0);
  return wide;
}

// Measures first with a null buffer, then converts into a string of exactly that size; a failed or
// empty measure leaves an empty string.
std::string Narrow(const std::wstring& text) {
  const int n =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n : 0, '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

namespace {

// Saved copies of the touched keys go under this path, in the same root (HKCU or HKLM) as the key
// they copy. Finding it when Install starts means an earlier run left them there.
constexpr wchar_t kBackupKey[] = L"Software\\OrvoKitBackup";

bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::wstring Error() { return L" (error " + std::to_wstring(::GetLastError()) + L")"; }

// Any root name other than "HKLM" selects HKEY_CURRENT_USER.
HKEY Root(const RegistryKeyRef& key) { return key.root == "HKLM" ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

// Appends every file below root, recursing into subfolders, as paths relative to root joined with
// backslashes (e.g. "bin\a.exe"). Folders themselves are not listed, and a folder that cannot be
// opened adds nothing.
void CollectFiles(const std::wstring& root, const std::wstring& relative, std::vector<std::wstring>& files) {
  WIN32_FIND_DATAW found = {};
  const std::wstring pattern = root + (relative.empty() ? L"" : L"\\" + relative) + L"\\*";
  orvo::ScopedFind find(::FindFirstFileW(pattern.c_str(), &found));
  if (!find) return;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring path = relative.empty() ? name : relative + L"\\" + name;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      CollectFiles(root, path, files);
    else
      files.push_back(path);
  } while (::FindNextFileW(find.get(), &found));
}

// Removes a folder and everything in it, retrying a while: a program that has just ended may
// hold its image a moment longer.
bool RemoveTree(const std::wstring& folder) {
  // Up to 50 passes 100 ms apart, about five seconds in all; each pass starts over from what is
  // still there.
  for (int attempt = 0; attempt < 50; ++attempt) {
    std::vector<std::wstring> files;
    CollectFiles(folder, L"", files);
    // A read-only file would refuse deletion, so each file loses its attributes first; a file
    // still in use stays, and the next pass tries it again.
    for (const auto& file : files) {
      const std::wstring path = folder + L"\\" + file;
      ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      ::DeleteFileW(path.c_str());
    }
    // Deepest folders first.
    std::vector<std::wstring> folders;
    WIN32_FIND_DATAW found = {};
    // Walks the folder tree with a stack rather than by recursion; `found` is reused for every
    // search.
    std::vector<std::wstring> pending{folder};
    while (!pending.empty()) {
      const std::wstring at = pending.back();
      pending.pop_back();
      folders.push_back(at);
      orvo::ScopedFind find(::FindFirstFileW((at + L"\\*").c_str(), &found));
      if (!find) continue;
      do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L".." && (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
          pending.push_back(at + L"\\" + name);
        }
      } while (::FindNextFileW(find.get(), &found));
    }
    // A subfolder's path is always longer than its parent's, so sorting by length, longest first,
    // removes children before the folder that holds them. RemoveDirectoryW only removes an empty
    // folder.
    std::sort(folders.begin(), folders.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    for (const auto& f : folders) ::RemoveDirectoryW(f.c_str());
    // Also true when the folder never existed, so removing an absent tree succeeds.
    if (!Exists(folder)) return true;
    ::Sleep(100);
  }
  return false;
}

bool DeleteWithRetry(const std::wstring& path) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    // A file that is already gone counts as removed; any other failure, such as a sharing
    // violation, is retried for about five seconds.
    if (::DeleteFileW(path.c_str()) || ::GetLastError() == ERROR_FILE_NOT_FOUND) return true;
    ::Sleep(100);
  }
  return false;
}

// Moves a file or folder; across nothing but one drive, so a rename.
bool MoveAside(const std::wstring& from, const std::wstring& to) {
  // The destination's parent is created first because MoveFileExW makes no folders.
  // MOVEFILE_REPLACE_EXISTING lets the move overwrite an existing file at the destination.
  const auto slash = to.find_last_of(L'\\');
  ::SHCreateDirectoryExW(nullptr, to.substr(0, slash).c_str(), nullptr);
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    ::Sleep(100);
  }
  return false;
}

// nullopt stands both for "no such service" and for "could not query it"; SurveyMachine and
// InstallMachine treat either as absent.
std::optional<ServiceConfig> QueryService(const wchar_t* name) {
  orvo::ScopedServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return std::nullopt;
  orvo::ScopedServiceHandle service(::OpenServiceW(manager.get(), name, SERVICE_QUERY_CONFIG));
  if (!service) return std::nullopt;
  DWORD needed = 0;
  ::QueryServiceConfigW(service.get(), nullptr, 0, &needed);
  // The first query passes no buffer and only reports the size the configuration needs. If it
  // reports nothing, the buffer stays empty and the lookup gives nullopt.
  std::vector<std::uint8_t> buffer(needed);
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
  if (buffer.empty() || !::QueryServiceConfigW(service.get(), config, needed, &needed)) return std::nullopt;
  // Configuration strings that are absent become empty strings.
  auto text = [](const wchar_t* s) { return std::wstring(s ? s : L""); };
  return ServiceConfig{config->dwServiceType,          config->dwStartType,         config->dwErrorControl,
                       text(config->lpBinaryPathName), text(config->lpDisplayName), text(config->lpServiceStartName)};
}

bool RecreateService(const ServiceConfig& config, std::wstring& log) {
  orvo::ScopedServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
  // An empty account, or LocalSystem in any letter case, is passed to CreateServiceW as null,
  // which runs the service as LocalSystem. Any other account is named but gets no password, and
  // the log asks for the password to be set again.
  const bool system = config.account.empty() || _wcsicmp(config.account.c_str(), L"LocalSystem") == 0;
  orvo::ScopedServiceHandle service(
      manager ? ::CreateServiceW(manager.get(), orvosim::kFwbridgeServiceName, config.displayName.c_str(),
                                 SERVICE_ALL_ACCESS, config.serviceType, config.startType, config.errorControl,
                                 config.binaryPath.c_str(), nullptr, nullptr, nullptr,
                                 system ? nullptr : config.account.c_str(), nullptr)
              : nullptr);
  // Also reached when the service manager could not be opened for creating, because service is
  // then null.
  if (!service) {
    log += L"could not recreate the machine's own service \"fwbridge\"" + Error() + L": its configuration was " +
           config.binaryPath + L"\n";
    return false;
  }
  log += L"recreated the machine's own service \"fwbridge\" (" + config.binaryPath + L")";
  log += system ? L"\n" : L"; it runs as " + config.account + L", whose password was not kept: set it again\n";
  return true;
}

}  // namespace

// Sorted so the list, and every survey, notice and install that walks it, comes in a stable order.
std::vector<std::wstring> MachineFiles(const std::wstring& machineFolder) {
  std::vector<std::wstring> files;
  CollectFiles(machineFolder, L"", files);
  std::sort(files.begin(), files.end());
  return files;
}

// A machine file counts as "replaced" when a file already sits at the same path under drive, and
// otherwise as "added". For example, "OrvoSim\bin\simctl.exe" with drive "C:" is checked at
// C:\OrvoSim\bin\simctl.exe. A key counts as present only if it opens for reading in the 64-bit
// view.
MachineState SurveyMachine(const std::vector<std::wstring>& files, const std::wstring& drive) {
  MachineState state;
  for (const auto& file : files) {
    (Exists(drive + L"\\" + file) ? state.filesReplaced : state.filesAdded).push_back(Narrow(file));
  }
  for (const auto& key : TouchedRegistryKeys()) {
    if (orvo::OpenKey(Root(key), Wide(key.path), KEY_READ | KEY_WOW64_64KEY)) state.keysPresent.push_back(key);
  }
  state.servicePresent = QueryService(orvosim::kFwbridgeServiceName).has_value();
  return state;
}

bool InstallMachine(const std::wstring& machineFolder, const std::vector<std::wstring>& files, Installation& done,
                    std::wstring& log) {
  done.backupFolder = done.drive + L"\\OrvoKitBackup";
  const bool keysLeft = orvo::OpenKey(HKEY_CURRENT_USER, kBackupKey, KEY_READ | KEY_WOW64_64KEY) ||
                        orvo::OpenKey(HKEY_LOCAL_MACHINE, kBackupKey, KEY_READ | KEY_WOW64_64KEY);
  // Leftovers of an earlier run stop Install before anything changes. ownsBackup stays false, so
  // the Uninstall that follows leaves those leftovers alone.
  if (Exists(done.backupFolder) || keysLeft) {
    log += done.backupFolder +
           L" or the key Software\\OrvoKitBackup exists: an earlier run did not finish, and "
           L"what it kept aside is there. Put it back by hand, remove them, then run again.\n";
    return false;
  }
  if (!::CreateDirectoryW(done.backupFolder.c_str(), nullptr)) {
    log += L"cannot create " + done.backupFolder + Error() + L"\n";
    return false;
  }
  // Set only once this run has made the folder, so Uninstall deletes a backup folder and keys only
  // when they belong to this run.
  done.ownsBackup = true;

  // The service first: the tests install the simulated one by this name and must not find
  // another.
  done.serviceTouched = true;
  done.serviceBefore = QueryService(orvosim::kFwbridgeServiceName);
  if (done.serviceBefore) {
    if (!orvosim::RemoveFwbridge()) {
      log += L"cannot remove the machine's own service \"fwbridge\" for the run" + Error() + L"\n";
      return false;
    }
    log += L"set aside the machine's own service \"fwbridge\" (" + done.serviceBefore->binaryPath + L")\n";
  }

  // Registry: what is there is copied under the backup key, then removed, so the tests start
  // on a clean machine as they do under Wine.
  int index = 0;
  for (const auto& key : TouchedRegistryKeys()) {
    const HKEY root = Root(key);
    const std::wstring path = Wide(key.path);
    if (auto source = orvo::OpenKey(root, path, KEY_READ | KEY_WOW64_64KEY)) {
      // The index grows only for keys that were present. With touched keys A absent and B and C
      // present, B goes to ...\0 and C to ...\1. Uninstall rebuilds the same numbering by walking
      // TouchedRegistryKeys() in the same order.
      const std::wstring backup = std::wstring(kBackupKey) + L"\\" + std::to_wstring(index++);
      auto target = orvo::CreateKey(root, backup, KEY_ALL_ACCESS | KEY_WOW64_64KEY);
      if (!target || ::RegCopyTreeW(source.get(), nullptr, target.get()) != ERROR_SUCCESS) {
        log += L"cannot keep " + Wide(key.root) + L"\\" + path + L" aside" + Error() + L"\n";
        return false;
      }
      done.keysSaved.push_back(key);
    }
    // Recorded before the delete, and for absent keys as well, so Uninstall clears whatever the
    // tests wrote under every touched key.
    done.keysCleared.push_back(key);
    if (!orvo::DeleteKeyTree(root, path, KEY_WOW64_64KEY)) {
      log += L"cannot clear " + Wide(key.root) + L"\\" + path + Error() + L"\n";
      return false;
    }
  }

  // Files: a folder that was absent is created and later removed whole; a file that was
  // present is moved aside.
  std::set<std::wstring> created;
  auto workFolder = std::wstring(orvosim::kAnswerFolder);
  // Keeps the path up to the first backslash found from index 3 onward. When the path starts like
  // "X:\", that is the drive and its top folder.
  workFolder = workFolder.substr(0, workFolder.find(L'\\', 3));  // C:\Orvo
  for (const auto& target : files) {
    const std::wstring destination = done.drive + L"\\" + target;
    // The outermost absent folder on the way.
    for (std::size_t slash = target.find(L'\\'); slash != std::wstring::npos; slash = target.find(L'\\', slash + 1)) {
      const std::wstring folder = done.drive + L"\\" + target.substr(0, slash);
      if (created.count(folder)) break;
      if (!Exists(folder)) {
        created.insert(folder);
        done.folderTrees.push_back(folder);
        break;
      }
    }
    if (Exists(destination)) {
      // The backup keeps the file's relative path under files\, so two replaced files never land
      // on one name.
      const std::wstring aside = done.backupFolder + L"\\files\\" + target;
      if (!MoveAside(destination, aside)) {
        log += L"cannot move " + destination + L" aside" + Error() + L"\n";
        return false;
      }
      done.movedAside.emplace_back(destination, aside);
      log += L"kept aside " + destination + L"\n";
    }
    const auto slash = destination.find_last_of(L'\\');
    ::SHCreateDirectoryExW(nullptr, destination.substr(0, slash).c_str(), nullptr);
    bool inCreated = false;
    // Files inside a created tree go away with the tree; only a file in a folder that existed
    // before is listed for deletion. The added backslash keeps C:\Orvo from matching C:\OrvoSim.
    for (const auto& folder : created) inCreated = inCreated || destination.starts_with(folder + L"\\");
    if (!inCreated) done.filesCopied.push_back(destination);
    // FALSE lets the copy overwrite; if a file was at the destination, it was moved aside just
    // before.
    if (!::CopyFileW((machineFolder + L"\\" + target).c_str(), destination.c_str(), FALSE)) {
      log += L"cannot copy " + destination + Error() + L"\n";
      return false;
    }
  }
  // The answer folder that the simulated fwbridge writes: the tests expect to create it.
  if (Exists(workFolder)) {
    const std::wstring aside = done.backupFolder + L"\\work\\Orvo";
    if (!MoveAside(workFolder, aside)) {
      log += L"cannot move " + workFolder + L" aside" + Error() + L"\n";
      return false;
    }
    done.movedAside.emplace_back(workFolder, aside);
    log += L"kept aside " + workFolder + L"\n";
  }
  // Listed as a tree whether or not it existed before. Uninstall removes trees before it puts
  // moved items back, so whatever the tests created there goes first and the original folder then
  // returns.
  done.folderTrees.push_back(workFolder);
  log += L"copied " + std::to_wstring(files.size()) + L" files of the simulated machine and the product\n";

  // Installed last, after all files are copied.
  if (!orvosim::InstallFwbridge()) {
    log += L"cannot install the simulated service \"fwbridge\"" + Error() + L"\n";
    return false;
  }
  log += L"installed the simulated service \"fwbridge\"\n";
  return true;
}

bool UninstallMachine(Installation& done, std::wstring& log) {
  // ok only collects failures: each step runs even after an earlier one failed, so as much as
  // possible is undone.
  bool ok = true;
  // The machine's own service is recreated only after the simulated one is removed, since both use
  // the same name.
  if (done.serviceTouched) {
    if (!orvosim::RemoveFwbridge()) {
      log += L"cannot remove the simulated service \"fwbridge\"" + Error() + L"\n";
      ok = false;
    } else if (done.serviceBefore) {
      ok = RecreateService(*done.serviceBefore, log) && ok;
    }
  }

  for (const auto& file : done.filesCopied) {
    if (!DeleteWithRetry(file)) {
      log += L"cannot remove " + file + Error() + L"\n";
      ok = false;
    }
  }
  // Trees are removed newest first, and before anything moved aside is put back, so a restored
  // folder is not removed again.
  for (auto it = done.folderTrees.rbegin(); it != done.folderTrees.rend(); ++it) {
    if (!RemoveTree(*it)) {
      log += L"cannot remove " + *it + Error() + L"\n";
      ok = false;
    }
  }
  // Items are put back in the reverse of the order in which they were moved.
  for (auto it = done.movedAside.rbegin(); it != done.movedAside.rend(); ++it) {
    if (!MoveAside(it->second, it->first)) {
      log += L"cannot put back " + it->first + L" from " + it->second + Error() + L"\n";
      ok = false;
    } else {
      log += L"put back " + it->first + L"\n";
    }
  }

  // Clears whatever the tests left under every touched key before the saved copies are copied
  // back.
  for (const auto& key : done.keysCleared) orvo::DeleteKeyTree(Root(key), Wide(key.path), KEY_WOW64_64KEY);
  // The saved keys went under the backup key in the order of TouchedRegistryKeys().
  int index = 0;
  // Uses the same walk and the same counter as Install, so each saved key finds its own numbered
  // copy under the backup key.
  for (const auto& key : TouchedRegistryKeys()) {
    const bool saved = std::any_of(done.keysSaved.begin(), done.keysSaved.end(),
                                   [&](const auto& k) { return k.root == key.root && k.path == key.path; });
    if (!saved) continue;
    const HKEY root = Root(key);
    const std::wstring backup = std::wstring(kBackupKey) + L"\\" + std::to_wstring(index++);
    auto source = orvo::OpenKey(root, backup, KEY_READ | KEY_WOW64_64KEY);
    auto target = orvo::CreateKey(root, Wide(key.path), KEY_ALL_ACCESS | KEY_WOW64_64KEY);
    if (!source || !target || ::RegCopyTreeW(source.get(), nullptr, target.get()) != ERROR_SUCCESS) {
      log += L"cannot put back " + Wide(key.root) + L"\\" + Wide(key.path) + L": it stays under " + Wide(key.root) +
             L"\\" + backup + L"\n";
      ok = false;
      // The copy stays under the backup key, and because ok is now false, the backup key is not
      // deleted below.
      continue;
    }
    log += L"put back " + Wide(key.root) + L"\\" + Wide(key.path) + L"\n";
  }
  // A backup left by an earlier run, or one this run never created, is left as it is.
  if (!done.ownsBackup) return ok;
  // The backup is deleted only when everything was put back; otherwise the folder and keys remain
  // for restoring by hand, as the log says.
  if (ok) {
    orvo::DeleteKeyTree(HKEY_CURRENT_USER, kBackupKey, KEY_WOW64_64KEY);
    orvo::DeleteKeyTree(HKEY_LOCAL_MACHINE, kBackupKey, KEY_WOW64_64KEY);
    if (!done.backupFolder.empty() && !RemoveTree(done.backupFolder)) {
      log += L"cannot remove " + done.backupFolder + Error() + L"\n";
      ok = false;
    }
  } else {
    log += L"what could not be put back stays in " + done.backupFolder + L" and under Software\\OrvoKitBackup\n";
  }
  return ok;
}

int EndMachineProcesses(const std::vector<std::wstring>& files, const std::wstring& drive) {
  // Paths are lowercased on both sides so the comparison ignores letter case, as Windows paths do.
  std::set<std::wstring> images;
  for (const auto& file : files) {
    std::wstring path = drive + L"\\" + file;
    ::CharLowerBuffW(path.data(), static_cast<DWORD>(path.size()));
    images.insert(path);
  }
  int ended = 0;
  // Its failure value is INVALID_HANDLE_VALUE.
  orvo::ScopedFile snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  // Without a snapshot, nothing is ended and 0 is returned.
  if (!snapshot) return 0;
  // dwSize must be set before Process32FirstW is called.
  PROCESSENTRY32W entry = {sizeof(entry)};
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
    orvo::ScopedHandle process(
        ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID));
    // Processes that cannot be opened with these rights are skipped and not counted.
    if (!process) continue;
    wchar_t image[MAX_PATH * 2] = {};
    // size goes in as the buffer's length in characters and comes back as the length of the path
    // written.
    DWORD size = static_cast<DWORD>(std::size(image));
    if (!::QueryFullProcessImageNameW(process.get(), 0, image, &size)) continue;
    std::wstring path(image, size);
    ::CharLowerBuffW(path.data(), static_cast<DWORD>(path.size()));
    if (!images.count(path)) continue;
    // Ends the process with exit code 1, then waits up to five seconds so it releases its image
    // file before the files are removed. Only processes whose termination was accepted are
    // counted.
    if (::TerminateProcess(process.get(), 1)) {
      ::WaitForSingleObject(process.get(), 5000);
      ++ended;
    }
  }
  return ended;
}

}  // namespace orvokit
