// Message boxes: a box of our own on a desktop (SDL's plain one where no font can be found),
// standard error otherwise.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/base/dialog_text.h"
#include "platform/base/message_box_window.h"
#include "platform/base/sdl_api.h"
#include "platform/base/sdl_thread_data.h"
#include "platform/base/messages.h"
#include "platform/base/text_encoding.h"

namespace platform {
namespace {

// Guards the stored presenter. MessageBoxA holds it just long enough to copy the presenter and
// calls the copy unlocked, so a presenter may itself call MessageBoxA or SetMessageBoxPresenter
// without deadlock.
constinit std::mutex g_presenterLock;
constinit std::mutex g_boxLock;     // one box at a time: they share the display's event queue
MessageBoxPresenter& Presenter() {  // never destroyed: a thread may still ask at exit
  static auto* presenter = new MessageBoxPresenter;
  return *presenter;
}
std::atomic<int> g_defaultAnswer{0};

// Only the first character of VL3_NO_DIALOGS counts: "1" or "yes" turns boxes off, while "0" or an
// empty value leaves the decision to the video driver and the display variables.
bool DialogsPossible() {
  const char* off = std::getenv("VL3_NO_DIALOGS");
  if (off && *off && *off != '0') return false;
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if (driver && (std::string_view(driver) == "dummy" || std::string_view(driver) == "offscreen"))
    return false;
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

// The Win32 ids serve as SDL button ids, so the pressed id is returned as the answer without
// translation. For example, type 0x34 splits into icon 0x30 (warning) and buttons 0x4 (Yes and
// No). Returns -1 when there is no answer.
int ShowSdlBox(const std::string& utf8Text, const std::string& utf8Caption, UINT type) {
  Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
  UINT icon = type & 0xF0;
  if (icon == MB_ICONERROR) flags = SDL_MESSAGEBOX_ERROR;
  if (icon == MB_ICONWARNING) flags = SDL_MESSAGEBOX_WARNING;
  SDL_MessageBoxButtonData buttons[2];
  int count = 0;
  switch (type & 0xF) {
    case MB_YESNO:
      buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDYES, "Yes"};
      buttons[1] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDNO, "No"};
      count = 2;
      break;
    case MB_OKCANCEL:
      buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDOK, "OK"};
      buttons[1] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDCANCEL, "Cancel"};
      count = 2;
      break;
    default:
      buttons[0] = {
          SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDOK,
          "OK"};
      count = 1;
  }
  SDL_MessageBoxData data{flags,   nullptr, utf8Caption.c_str(), utf8Text.c_str(), count,
                          buttons, nullptr};
  // Stays negative when the box closes without a button being chosen, which the caller then treats
  // like a failure to show it.
  int pressed = -1;
  if (SDL_ShowMessageBox(&data, &pressed) != 0 || pressed < 0) return -1;
  return pressed;
}

}  // namespace

void SetMessageBoxPresenter(MessageBoxPresenter presenter) {
  std::lock_guard<std::mutex> lock(g_presenterLock);
  Presenter() = std::move(presenter);
}

void SetMessageBoxDefaultAnswer(int answer) { g_defaultAnswer = answer; }

int DefaultMessageBoxAnswer(UINT type) {
  // Zero means "not set". Another value wins over the type and is not checked against the buttons
  // the box would have had.
  if (int a = g_defaultAnswer.load()) return a;
  switch (type & 0xF) {
    case MB_YESNO:
    case MB_YESNOCANCEL:
      return IDYES;
    default:
      return IDOK;
  }
}

}  // namespace platform

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  using namespace platform;
  MessageBoxPresenter presenter;
  {
    std::lock_guard<std::mutex> lock(g_presenterLock);
    presenter = Presenter();
  }
  if (presenter) return presenter(owner, text, caption, type);
  FreeSdlThreadDataAtThreadEnd();  // a box may be asked for on any thread
  if (DialogsPossible()) {
    std::lock_guard<std::mutex> lock(g_boxLock);
    const std::string utf8Text = SjisToUtf8(text ? text : "");
    const std::string utf8Caption = SjisToUtf8(caption ? caption : "");
    // A negative result means the box could not be drawn. SDL's box is tried just for a missing
    // font; if a font exists but the window failed, the text goes to standard error below.
    int r = ShowDrawnMessageBox(utf8Caption, utf8Text, type);
    if (r < 0 && !DialogFontAvailable()) r = ShowSdlBox(utf8Text, utf8Caption, type);
    if (r > 0) return r;
  }
  // Reached without a display or when no box gave an answer. The line is built whole and written
  // in one call, so lines from several threads do not mix.
  std::string line =
      SjisToUtf8(caption ? caption : "") + ": " + SjisToUtf8(text ? text : "") + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  return DefaultMessageBoxAnswer(type);
}
