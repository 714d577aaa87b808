// Driving the real edit screens on the screen harness from a script: before each Update a
// screen gets its next press (when the script's head names it), and before each Step a prompt
// gets its answer (yes/no from a list, notices confirmed), since the Step runs just before the
// message window reads the input. Each prompt is noted with the candidate text it showed.
#pragma once
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/input_devices.h"
#include "editor/edit_mode.h"
#include "editor/edit_screens.h"
#include "ui/kit/message_window.h"

namespace edit_script {

struct Action {
  int screen;
  std::uint32_t bits;
};

inline std::deque<Action> g_actions;
inline std::deque<bool> g_answers;
inline std::vector<std::string> g_candidates;
inline std::vector<std::pair<bool, int>> g_prompts;  // (question, candidate index or -1)
inline std::function<void(int screen)> g_onUpdate;
inline std::function<void(int screen)> g_onStep;
inline int g_lastPrompt = 0;
inline const EditScreenSpec* g_real[kEditScreenCount] = {};

inline void Reset() {
  g_actions.clear();
  g_answers.clear();
  g_candidates.clear();
  g_prompts.clear();
  g_onUpdate = nullptr;
  g_onStep = nullptr;
  g_lastPrompt = 0;
}

// Which candidate the window shows: each is laid out in the window's own text area and
// compared glyph for glyph, then the window is put back.
inline int ShownCandidate() {
  const auto saved = std::make_unique<MessageWindow>(*g_MessageWindow);
  const std::string shown(reinterpret_cast<const char*>(&saved->textGlyphs[0][0]),
                          reinterpret_cast<const char*>(&saved->textGlyphs[saved->glyphCount][0]));
  int found = -1;
  for (std::size_t i = 0; i < g_candidates.size() && found < 0; ++i) {
    const int n = SetMessageWindowText(g_candidates[i].c_str());
    const std::string laid(reinterpret_cast<const char*>(&g_MessageWindow->textGlyphs[0][0]),
                           reinterpret_cast<const char*>(&g_MessageWindow->textGlyphs[n][0]));
    if (laid == shown) found = static_cast<int>(i);
  }
  *g_MessageWindow = *saved;
  return found;
}

inline void Answer() {
  const bool open = GetMessageWindowState() == kWindowOpen;
  const int now = !open                                  ? 0
                  : GetYesNoState() == kYesNoAsking      ? 1
                  : GetButtonWaitState() == kWaitWaiting ? 2
                                                         : 0;
  if (now && now != g_lastPrompt) g_prompts.emplace_back(now == 1, ShownCandidate());
  g_lastPrompt = now;
  if (now == 1) {
    const bool yes = !g_answers.empty() && g_answers.front();
    if (yes && g_MessageWindow->yesNoCursor == 1) {
      g_InputPressed = INPUT_LEFT;
    } else {
      g_InputPressed = INPUT_CONFIRM;
      if (!g_answers.empty()) g_answers.pop_front();
    }
  } else if (now == 2) {
    g_InputPressed = INPUT_CONFIRM;
  }
}

template <int N>
struct Driven {
  static inline EditScreen real{};
  static void Update() {
    std::uint32_t bits = 0;
    if (!g_actions.empty() && g_actions.front().screen == N) {
      bits = g_actions.front().bits;
      g_actions.pop_front();
    }
    g_InputPressed = g_InputRepeat = g_InputHeld = bits;
    if (g_onUpdate) g_onUpdate(N);
    if (real.Update) real.Update();
  }
  static void Step() {
    Answer();
    if (g_onStep) g_onStep(N);
    if (real.Step) real.Step();
  }
  static EditScreen* Create(EditScreen* out) {
    g_real[N]->create(&real);
    *out = real;
    out->Update = Update;
    out->Step = Step;
    return out;
  }
  // Wraps the screen the table holds now.
  static void Install() {
    static EditScreenSpec spec{};
    g_real[N] = g_EditScreenTable[N];
    spec = {Create, g_real[N]->workBytes, g_real[N]->initWork};
    g_EditScreenTable[N] = &spec;
  }
};

}  // namespace edit_script
