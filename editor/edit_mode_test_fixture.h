// The edit mode's tests: the screen harness on the tests' application, an edit archive of 19
// small pictures at media files 91 and 2305, and fake screens that note each callback in the record of
// stand-in calls ("A<n> <flag>", "E<n> <data>", "U<n>", "S<n> <alpha>", "D<n>"), so each frame
// of the harness lists what the machine called.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/draw/texture_test_fixture.h"
#include "core/media_files.h"
#include "core/stand_in_calls.h"
#include "editor/edit_archive_test_files.h"
#include "editor/edit_mode.h"
#include "editor/edit_screens.h"
#include "ui/menu_screen_test_fixture.h"

namespace edit_testing {

// The tests' back buffer selects the high-resolution files.
inline constexpr std::uint32_t kArchiveFile = 2305;
inline constexpr std::uint32_t kMovieFile = 110;

// What a fake screen's Update and Step do beyond noting themselves (null: nothing).
inline std::function<void(int screen)> g_fakeUpdate;
inline std::function<void(int screen)> g_fakeStep;

template <int N>
struct FakeScreen {
  static void Activate(int flag) { NoteStandInCall("A" + std::to_string(N) + " " + std::to_string(flag)); }
  static void Enter(void* data) {
    NoteStandInCall("E" + std::to_string(N) + " " +
                    (data ? std::to_string(*static_cast<int*>(data)) : std::string("null")));
  }
  static void Update() {
    NoteStandInCall("U" + std::to_string(N));
    if (g_fakeUpdate) g_fakeUpdate(N);
  }
  static void Step() {
    NoteStandInCall("S" + std::to_string(N) + " " + std::to_string(EditScreenAlpha(N)));
    if (N == 0 && GetScreenState(0) == kEditScreenActive) SetEditModeFinished();
    if (g_fakeStep) g_fakeStep(N);
  }
  static void Draw() { NoteStandInCall("D" + std::to_string(N)); }
  static EditScreen* Create(EditScreen* out) {
    *out = {Activate, Enter, Update, Step, Draw, {}};
    return out;
  }
  static constexpr EditScreenSpec kSpec = {Create, 64, nullptr};
};

class EditModeTest : public ui_testing::MenuScreenTest {
 protected:
  void SetUp() override {
    MenuScreenTest::SetUp();
    StartMenuScreens();
    WriteArchive(kEditArchivePictures);
    std::copy(std::begin(g_EditScreenTable), std::end(g_EditScreenTable), std::begin(saved_));
  }
  void TearDown() override {
    std::copy(std::begin(saved_), std::end(saved_), std::begin(g_EditScreenTable));
    g_fakeUpdate = nullptr;
    g_fakeStep = nullptr;
    if (g_EditCore) ReleaseEditMode();
    MenuScreenTest::TearDown();
  }
  // The archive with `images` pictures in member 0, and the media table naming it.
  void WriteArchive(int images) {
    using texture_testing::Bytes;
    std::vector<Bytes> pictures;
    for (int i = 0; i < images; ++i) pictures.push_back(texture_testing::Png(8, 8, 0xFF204060u));
    const Bytes archive = EditArchive(pictures);
    WriteMedia("data/etc/Japanese/low/edit.PD2", archive);
  }
  void WriteMedia(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::filesystem::path path = std::filesystem::path(folder / "media") / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    std::vector<std::string> table(kArchiveFile + 1, "data/none.bin");
    table[91] = table[kArchiveFile] = "data/etc/Japanese/low/edit.PD2";
    table[kMovieFile] = "data/etc/edit.avi";
    SetMediaFileTable(table);
    InitMediaFileSizes();
  }
  // Every screen becomes a fake one.
  void UseFakeScreens() {
    static constexpr const EditScreenSpec* fakes[kEditScreenCount] = {
        &FakeScreen<0>::kSpec,  &FakeScreen<1>::kSpec,  &FakeScreen<2>::kSpec,
        &FakeScreen<3>::kSpec,  &FakeScreen<4>::kSpec,  &FakeScreen<5>::kSpec,
        &FakeScreen<6>::kSpec,  &FakeScreen<7>::kSpec,  &FakeScreen<8>::kSpec,
        &FakeScreen<9>::kSpec,  &FakeScreen<10>::kSpec, &FakeScreen<11>::kSpec,
        &FakeScreen<12>::kSpec, &FakeScreen<13>::kSpec, &FakeScreen<14>::kSpec};
    std::copy(std::begin(fakes), std::end(fakes), std::begin(g_EditScreenTable));
  }
  // Frame n's calls that start with `prefix`.
  std::vector<std::string> CallsOf(int n, const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& c : harness->Frame(n).calls)
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  }
  // The first frame with a call `call`; -1 when none.
  int FrameOf(const std::string& call) const { return harness->FrameOfCall(call); }

  const EditScreenSpec* saved_[kEditScreenCount] = {};
};

}  // namespace edit_testing
