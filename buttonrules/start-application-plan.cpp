// The start rule; see start-application-plan.h.
#include "buttonrules/start-application-plan.h"

namespace orvo {

namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The last name of a path: what follows its last separator or drive colon.
std::wstring_view LastName(std::wstring_view path) {
  const std::size_t cut = path.find_last_of(L"\\/:");
  return cut == std::wstring_view::npos ? path : path.substr(cut + 1);
}

bool HasFolder(std::wstring_view name) { return name.find_first_of(L"\\/:") != std::wstring_view::npos; }

// As process creation does: ".exe" is added to a name without an extension.
std::wstring WithProgramExtension(std::wstring_view name) {
  std::wstring full(name);
  if (LastName(name).find(L'.') == std::wstring_view::npos) full += L".exe";
  return full;
}

bool IsRelative(std::wstring_view path) {
  const bool drive = path.size() >= 2 && path[1] == L':';
  return !drive && (path.empty() || !IsSeparator(path.front()));
}

std::wstring InFolder(const std::wstring& folder, std::wstring_view name) {
  std::wstring path = folder;
  if (!IsSeparator(path.back())) path += L'\\';
  path += name;
  return path;
}

// `withCurrentFolder`: a line passed to process creation as it is, whose own search looks in
// the current folder; the rule's own search never does, as nobody vouches for its contents.
std::optional<std::wstring> ResolveProgram(std::wstring_view candidate, const PathProbe& probe,
                                           bool withCurrentFolder = false) {
  const std::wstring name = WithProgramExtension(candidate);
  if (HasFolder(candidate)) {
    const std::wstring path =
        IsRelative(name) && !probe.currentFolder.empty() ? InFolder(probe.currentFolder, name) : name;
    if (probe.isFile(path)) return path;
    return std::nullopt;
  }
  std::vector<std::wstring> folders = probe.searchFolders;
  if (withCurrentFolder && !probe.currentFolder.empty()) {
    folders.insert(folders.begin() + (folders.empty() ? 0 : 1), probe.currentFolder);
  }
  for (const std::wstring& folder : folders) {
    if (folder.empty()) continue;
    const std::wstring path = InFolder(folder, name);
    if (probe.isFile(path)) return path;
  }
  return std::nullopt;
}

bool EndsWithNoCase(std::wstring_view text, std::wstring_view tail) {
  if (text.size() < tail.size()) return false;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    wchar_t c = text[text.size() - tail.size() + i];
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    if (c != tail[i]) return false;
  }
  return true;
}

// True when the text after the candidate `rest[0, end)` carries on a folder name that exists
// ("C:\Program" + " Files\..." where "C:\Program Files" is a folder).
bool ContinuesIntoFolder(std::wstring_view rest, std::size_t end, const PathProbe& probe) {
  std::size_t separator = end;
  while (separator < rest.size() && !IsSeparator(rest[separator])) ++separator;
  if (separator == rest.size()) return false;
  return probe.isFolder(std::wstring(rest.substr(0, separator)));
}

}  // namespace

std::optional<StartPlan> PlanApplicationStart(std::wstring_view commandLine, const PathProbe& probe) {
  if (commandLine.size() > kMaxCommandLineChars) {
    return std::nullopt;
  }
  std::size_t begin = 0;
  while (begin < commandLine.size() && IsBlank(commandLine[begin])) ++begin;
  if (begin == commandLine.size()) {
    return std::nullopt;
  }
  StartPlan plan{std::nullopt, std::wstring(commandLine)};
  const std::wstring_view rest = commandLine.substr(begin);
  if (begin > 0 && rest.front() == L'"') return std::nullopt;
  if (rest.front() == L'"') {
    if (rest.find(L'"', 1) == std::wstring_view::npos) return std::nullopt;
    return plan;
  }
  if (rest.find_first_of(L" \t") == std::wstring_view::npos) {
    return plan;
  }
  // Trailing blanks are not part of any name, so the longest candidate is the trimmed line.
  std::size_t end = rest.size();
  while (end > 0 && IsBlank(rest[end - 1])) --end;
  const std::size_t wholeEnd = end;
  for (;;) {
    const bool shorter = end != wholeEnd;
    if (!shorter || !ContinuesIntoFolder(rest, end, probe)) {
      if (auto program = ResolveProgram(rest.substr(0, end), probe)) {
        plan.applicationName = std::move(*program);
        return plan;
      }
    }
    // The next shorter candidate ends before the previous blank run.
    std::size_t blank = rest.find_last_of(L" \t", end - 1);
    if (blank == std::wstring_view::npos) return std::nullopt;
    end = blank;
    while (end > 0 && IsBlank(rest[end - 1])) --end;
    if (end == 0) return std::nullopt;
  }
}

bool IsProgramFile(std::wstring_view path, std::string_view head) {
  if (EndsWithNoCase(path, L".bat") || EndsWithNoCase(path, L".cmd")) return true;
  return head.size() >= 2 && head[0] == 'M' && head[1] == 'Z';
}

ProgramLookup FindProgramThatWouldRun(std::wstring_view commandLine, const PathProbe& probe) {
  const auto plan = PlanApplicationStart(commandLine, probe);
  if (!plan) return {};
  std::optional<std::wstring> program = plan->applicationName;
  if (!program) {
    std::wstring_view rest = commandLine;
    while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
    std::wstring_view name;
    if (rest.front() == L'"') {
      name = rest.substr(1, rest.find(L'"', 1) - 1);
    } else {
      name = rest.substr(0, rest.find_first_of(L" \t"));
    }
    if (name.empty()) return {};
    program = ResolveProgram(name, probe, true);
  }
  if (!program) return {};
  if (probe.isProgram && !probe.isProgram(*program)) return {ProgramLookup::Found::NotAProgram, *program};
  return {ProgramLookup::Found::Runs, *program};
}

std::optional<std::wstring> ProgramThatWouldRun(std::wstring_view commandLine, const PathProbe& probe) {
  ProgramLookup lookup = FindProgramThatWouldRun(commandLine, probe);
  if (lookup.found != ProgramLookup::Found::Runs) return std::nullopt;
  return std::move(lookup.program);
}

}  // namespace orvo
