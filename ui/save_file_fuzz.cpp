// Save files as a damaged or foreign folder may hold them, sized around one record, through the
// load (answered yes) and the start-up check, frame by frame on a manual clock. A task that
// succeeds installed the file's bytes (its names ended with a NUL), and only a whole, valid
// record; one that fails left both records as they were.
//
// Input: byte 0 below 0x80 keeps the record's size, else byte 1 (signed) is added to it; byte 1
// bit 0 seals the check block after the change, so the record's content reaches the installer
// too; bytes 2-4 the offset where the rest of the input overwrites the default image.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "core/app_view.h"
#include "core/draw/packet_lists.h"
#include "core/input_devices.h"
#include "online/online_session.h"
#include "platform/base/clock.h"
#include "platform/testing/temp_folder.h"
#include "save/save_file.h"
#include "save/save_options.h"
#include "save/save_record.h"
#include "ui/kit/message_window.h"
#include "ui/save_task.h"

namespace {

// Names what failed, so a crash report says which promise was broken.
void CheckAt(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "save_file_fuzz: %s\n", what);
  std::abort();
}
#define Check(x) CheckAt((x), #x)

struct World {
  platform::testing::TempFolder temp;
  AppView view;
  std::unique_ptr<OnlineSession> session;
  std::string path;

  World() {
    setenv("XDG_DATA_HOME", temp.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", temp.path().c_str(), 1);
    PublishAppView(&view);
    Check(InitPacketBuffers());
    InitMessageWindow();
    platform::UseManualClock(true);
    session = std::make_unique<OnlineSession>();
    std::strcpy(session->accountId, "fuzz");
    g_OnlineSession = session.get();
    g_OnlineSessionStarted = 1;
    std::string folder;
    Check(GetSaveFolderPath(&folder));
    path = folder + "fuzz.dat";
  }
};

// Runs the started task to its end, answering yes and confirming notices.
int Run() {
  for (int frame = 0; frame < 400; ++frame) {
    std::uint32_t press = 0;
    if (GetMessageWindowState() == kWindowOpen) {
      if (GetYesNoState() == kYesNoAsking)
        press = g_MessageWindow->yesNoCursor == 1 ? kMenuLeft : kMenuConfirm;
      else if (GetButtonWaitState() == kWaitWaiting)
        press = kMenuConfirm;
    }
    g_InputPressed = press;
    UpdateMessageWindow();
    const int result = RunSaveDataTask();
    g_InputPressed = 0;
    platform::AdvanceManualClock(17'000'000);
    if (result != 0) return result;
  }
  std::abort();  // a task that never ends
}

void RunKind(int kind, const std::vector<std::uint8_t>& file) {
  static SaveRecord before;
  std::memcpy(&before, &g_SaveData, sizeof before);
  StartSaveDataTask(kind, 0, 0, 0, 0);
  const int result = Run();
  if (result == 1) {
    Check(file.size() == kSaveRecordSize);
    static SaveRecord expected;
    std::memcpy(&expected, file.data(), kSaveRecordSize);
    Check(VerifySaveImage(&expected));
    // Installing ends every name with a NUL, since its readers take names as C strings; all
    // else is the file's.
    for (BodyguardTeamRecord& t : expected.teams) {
      t.teamName[kNameBytes - 1] = 0;
      for (char(&m)[kNameBytes] : t.memberNames) m[kNameBytes - 1] = 0;
    }
    for (EditOfficerRecord& e : expected.editOfficers) e.name[kNameBytes - 1] = 0;
    Check(std::memcmp(&g_SaveData, &expected, kSaveRecordSize) == 0);
    Check(std::memcmp(&g_SaveDataBackup, &expected, kSaveRecordSize) == 0);
  } else {
    Check(std::memcmp(&g_SaveData, &before, sizeof before) == 0);
  }
  Check(g_SaveIo.file == INVALID_HANDLE_VALUE);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World world;
  if (size < 5) return 0;
  ResetSaveData();
  std::vector<std::uint8_t> file(kSaveRecordSize);
  std::memcpy(file.data(), &g_SaveData, kSaveRecordSize);
  const std::size_t at = (data[2] | data[3] << 8 | data[4] << 16) % kSaveRecordSize;
  std::memcpy(file.data() + at, data + 5, std::min(size - 5, kSaveRecordSize - at));
  if (data[1] & 1) SealSaveImage(reinterpret_cast<SaveRecord*>(file.data()));
  if (data[0] >= 0x80) file.resize(kSaveRecordSize + static_cast<std::int8_t>(data[1]));

  std::ofstream(world.path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  RunKind(kSaveTaskLoad, file);
  ResetSaveData();
  RunKind(kSaveTaskStartUpCheck, file);
  return 0;
}
