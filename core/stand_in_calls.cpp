/*
 * Keeps the noted calls, the chosen answers and the recording switch in file-level variables
 * shared by all callers.
 */
#include "core/stand_in_calls.h"

#include <map>

namespace {
std::vector<std::string> g_calls;
std::map<std::string, int> g_results;
bool g_recording = false;
}  // namespace

void RecordStandInCalls(bool on) { g_recording = on; }
void NoteStandInCall(const std::string& name) {
  if (g_recording) g_calls.push_back(name);
}
std::vector<std::string>& StandInCalls() { return g_calls; }
int StandInResult(const std::string& name) {
  // Uses find because operator[] would add an entry for each name asked.
  auto it = g_results.find(name);
  return it == g_results.end() ? 0 : it->second;
}
void SetStandInResult(const std::string& name, int value) { g_results[name] = value; }
void ClearStandIns() {
  g_calls.clear();
  g_results.clear();
}
