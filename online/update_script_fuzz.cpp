// libFuzzer target: the input as an update script through the tokenizer and the line executor,
// with the downloads and program starts replaced by stand-ins that only check what they get.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "online/update_download.h"
#include "online/update_script.h"

namespace {

int CheckDownload(const std::string& url, std::uint64_t, std::uint32_t) {
  // Only a location that stays a plain file name under a real host gets this far.
  UpdateLocation where;
  if (!ParseUpdateUrl(url, where) || !IsPlainFileName(where.name)) std::abort();
  return kScriptGoOn;
}

int CheckStart(const std::string& name, bool) {
  if (!IsPlainFileName(name) || name.size() > kScriptTokenMax) std::abort();
  return kScriptGoOn;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool ready = [] {
    SetUpdateScriptActions({&CheckDownload, &CheckStart});
    SetScriptFolders("/tmp/vl3-update-fuzz", "/opt/app");
    return true;
  }();
  (void)ready;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  BeginScriptText(text);
  // Every line runs, failed ones too, so the whole input is read; each call consumes text.
  while (!AtScriptTextEnd()) {
    ExecuteScriptLine();
    if (ScriptToken().size() > kScriptTokenMax) std::abort();
  }
  if (SubstituteScriptVariables(text).size() > kScriptTokenMax) std::abort();
  return 0;
}
