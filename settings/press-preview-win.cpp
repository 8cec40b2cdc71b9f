// The settings program's side of the preview query; see press-preview-win.h. The query runs on
// a thread of its own: keywatch's answer comes back as a WM_COPYDATA to that thread's
// message-only window while its send waits, and the asking (dialog) thread meanwhile serves no
// message at all, as during any other computation, so no click or read of its controls can
// run in the middle of the handler that asked.
#include "settings/press-preview-win.h"

#include <windows.h>

#include <memory>

#include "buttonrules/press-query.h"
#include "buttonrules/start-application-win.h"
#include "common/scoped-handle.h"
#include "settings/keywatch-view.h"

namespace orvo::settings {

namespace {

constexpr wchar_t kAnswerClass[] = L"OrvoJumpdeckPreviewAnswer";
// keywatch answers at once unless a press or an exchange is running on its window.
constexpr UINT kQueryTimeoutMs = 5000;

LRESULT CALLBACK AnswerWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != WM_COPYDATA) return ::DefWindowProcW(window, message, wparam, lparam);
  const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
  auto* answer = reinterpret_cast<std::optional<Consequence>*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!answer || !copy || copy->dwData != kPressAnswerTag) return FALSE;
  *answer = DecodePressAnswer(static_cast<const std::uint8_t*>(copy->lpData), copy->cbData);
  return answer->has_value();
}

struct WindowTraits {
  using Handle = HWND;
  static Handle Invalid() { return nullptr; }
  static void Close(Handle window) { ::DestroyWindow(window); }
};

HWND AnswerWindow() {
  WNDCLASSEXW windowClass = {sizeof(windowClass)};
  windowClass.lpfnWndProc = AnswerWindowProc;
  windowClass.hInstance = ::GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kAnswerClass;
  ::RegisterClassExW(&windowClass);  // fails harmlessly once registered
  return ::CreateWindowExW(0, kAnswerClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, windowClass.hInstance, nullptr);
}

// The Machine field of a PE image's header; 0 when the file is not one.
std::uint16_t ImageMachine(const std::wstring& path) {
  const ScopedFile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
  if (!file) return 0;
  IMAGE_DOS_HEADER dos = {};
  DWORD read = 0;
  if (!::ReadFile(file.get(), &dos, sizeof(dos), &read, nullptr) || read != sizeof(dos) ||
      dos.e_magic != IMAGE_DOS_SIGNATURE)
    return 0;
  LARGE_INTEGER at = {};
  at.QuadPart = dos.e_lfanew;
  DWORD signature = 0;
  IMAGE_FILE_HEADER header = {};
  if (!::SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN) ||
      !::ReadFile(file.get(), &signature, sizeof(signature), &read, nullptr) || signature != IMAGE_NT_SIGNATURE ||
      !::ReadFile(file.get(), &header, sizeof(header), &read, nullptr) || read != sizeof(header))
    return 0;
  return header.Machine;
}

std::wstring OwnFolder() {
  wchar_t image[MAX_PATH * 2] = {};
  const DWORD length = ::GetModuleFileNameW(nullptr, image, MAX_PATH * 2);
  std::wstring path(image, length < MAX_PATH * 2 ? length : 0);
  const std::size_t cut = path.find_last_of(L'\\');
  return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
}

std::wstring WindowsFolder() {
  wchar_t folder[MAX_PATH] = {};
  const UINT length = ::GetWindowsDirectoryW(folder, MAX_PATH);
  return length > 0 && length < MAX_PATH ? std::wstring(folder, length) : std::wstring();
}

struct Question {
  HWND keywatch;
  const Entry* entry;
  std::optional<Consequence> answer;
};

DWORD WINAPI AskOnOwnThread(void* parameter) {
  auto* question = static_cast<Question*>(parameter);
  const Scoped<WindowTraits> answerWindow(AnswerWindow());
  if (!answerWindow) return 1;
  std::optional<Consequence> answer;
  ::SetWindowLongPtrW(answerWindow.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&answer));
  std::vector<std::uint8_t> query = EncodePressQuery(*question->entry);
  COPYDATASTRUCT copy = {kPressQueryTag, static_cast<DWORD>(query.size()), query.data()};
  DWORD_PTR result = 0;
  // SMTO_NORMAL: the answer arrives as a send to this thread while it waits.
  const LRESULT sent =
      ::SendMessageTimeoutW(question->keywatch, WM_COPYDATA, reinterpret_cast<WPARAM>(answerWindow.get()),
                            reinterpret_cast<LPARAM>(&copy), SMTO_NORMAL | SMTO_ABORTIFHUNG, kQueryTimeoutMs, &result);
  ::SetWindowLongPtrW(answerWindow.get(), GWLP_USERDATA, 0);
  if (sent && result) question->answer = std::move(answer);
  return 0;
}

}  // namespace

std::optional<Consequence> AskKeywatch(const Entry& entry) {
  Question question{::FindWindowW(kKeywatchWindow, kKeywatchWindow), &entry, std::nullopt};
  if (!question.keywatch) return std::nullopt;
  const ScopedHandle thread(::CreateThread(nullptr, 0, AskOnOwnThread, &question, 0, nullptr));
  if (!thread) return std::nullopt;
  // Bounded by the send's own time-out.
  ::WaitForSingleObject(thread.get(), INFINITE);
  return question.answer;
}

PathProbe KeywatchWorld() {
  const std::wstring product = OwnFolder();
  const bool thirtyTwoBit = IsThirtyTwoBitImage(ImageMachine(product + L"\\keywatch.exe"));
  const std::wstring windows = WindowsFolder();
  PathProbe world =
      thirtyTwoBit
          ? MachinePathProbe([windows](const std::wstring& path) { return PathSeenByThirtyTwoBit(path, windows); })
          : MachinePathProbe();
  // The logon shortcut starts keywatch in the product folder, beside this program.
  world.currentFolder = product;
  if (thirtyTwoBit) world.environment = ThirtyTwoBitEnvironment(EnvironmentValue);
  return world;
}

PreviewSource MachinePreview() {
  auto world = std::make_shared<PathProbe>(KeywatchWorld());
  return [world](const Entry& entry) {
    if (auto answer = AskKeywatch(entry)) return *answer;
    return WhatAPressDoes(entry, *world);
  };
}

}  // namespace orvo::settings
