/*
 * Passes each text to the receiver, if one is set, and then to standard error when the environment
 * asks for it; with neither, it returns before taking the lock.
 */
#include "platform/base/debug_output.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/base/text_encoding.h"

namespace platform {
namespace {

constinit std::mutex g_lock;  // one text at a time, from any thread
DebugOutputReceiver g_receiver = nullptr;
void* g_context = nullptr;
// Mirrors g_receiver being non-null, so that the early checks need no lock.
std::atomic<bool> g_receiverSet{false};

bool ChannelOn() {
  const char* on = std::getenv("VL3_DEBUG_LOG");
  return on && std::strcmp(on, "1") == 0;
}

}  // namespace

bool DebugOutputWanted() { return g_receiverSet.load() || ChannelOn(); }

void WriteDebugOutput(std::string_view text, bool shiftJis) {
  const bool on = ChannelOn();
  if (!on && !g_receiverSet.load()) return;
  std::lock_guard<std::mutex> hold(g_lock);
  // Runs with g_lock held, so a receiver must not write debug output or replace itself: the mutex
  // is not recursive.
  if (g_receiver) g_receiver(g_context, text);
  if (!on) return;
  const std::string shown = shiftJis ? SjisToUtf8(text) : std::string(text);
  std::fwrite(shown.data(), 1, shown.size(), stderr);
}

void SetDebugOutputReceiver(DebugOutputReceiver receiver, void* context) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_receiver = receiver;
  g_context = context;
  g_receiverSet = receiver != nullptr;
}

}  // namespace platform
