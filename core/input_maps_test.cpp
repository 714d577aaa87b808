/*
 * Tests the input maps through their public functions: default bindings, file bytes, resizing, the
 * search for used bindings, binding texts and axis readings. Each test runs on a fixture that
 * resets the three global maps and points XDG_DATA_HOME at a temporary folder, so saving stays out
 * of the user's own data. Expected device numbers are often written as literals, 8 for the
 * keyboard and 10 for no binding. Only the axis test needs a simulated controller, which it sets
 * up and shuts down itself.
 */
#include "core/input_maps.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/input_devices.h"
#include "platform/dinput/dinput.h"
#include "platform/dinput/input_backend.h"
#include "ui/kit/binding_text.h"

namespace fs = std::filesystem;
namespace hl = platform::dinput::headless;

namespace {

class InputMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The maps are globals that outlive a test, so each test starts from the defaults. The reset
    // leaves controllerIndex alone, so a test that checks its bytes must set it.
    for (int i = 0; i < 3; ++i) ResetInputMap(i);
    // The process id keeps test processes running side by side out of each other's folder.
    home_ = fs::temp_directory_path() / ("inputmap_test_" + std::to_string(::getpid()));
    fs::remove_all(home_);
    fs::create_directories(Folder());
    const char* old = std::getenv("XDG_DATA_HOME");
    // Copied now because the later setenv may invalidate the pointer. hadHome_ tells an unset
    // variable from an empty one, so TearDown can restore either.
    oldHome_ = old ? old : "";
    hadHome_ = old != nullptr;
    setenv("XDG_DATA_HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    if (hadHome_)
      setenv("XDG_DATA_HOME", oldHome_.c_str(), 1);
    else
      unsetenv("XDG_DATA_HOME");
    fs::remove_all(home_);
  }
  fs::path Folder() const { return home_ / "VEMO" / "Orvantide 3"; }
  // A file that cannot be opened gives an empty vector.
  std::vector<unsigned char> Read(const char* name) const {
    std::ifstream f(Folder() / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
  }

  fs::path home_;
  std::string oldHome_;
  bool hadHome_ = false;
};

const InputBinding& Binding(int map, uint32_t action, int k) {
  return GetInputMap(map)->GetEntry(action)->bindings[k];
}

TEST_F(InputMapTest, DefaultMaps) {
  struct Case {
    int map;
    uint32_t action;
    int k;
    int32_t device;
    int32_t key;
  } cases[] = {
      {0, 4, 0, 8, DIK_ESCAPE},      {0, 8, 0, 8, DIK_SPACE},  {0, 6, 0, 10, 0},
      {0, 15, 0, 8, DIK_LCONTROL},   {0, 9, 1, 10, 0},         {2, 9, 0, 8, DIK_RETURN},
      {2, 9, 1, 8, DIK_NUMPADENTER}, {2, 8, 0, 8, DIK_ESCAPE}, {2, 4, 0, 8, DIK_SPACE},
      {2, 14, 0, 8, DIK_PRIOR},      {2, 12, 0, 10, 0},        {1, 0, 0, 10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "map " << c.map << " action " << c.action << " binding " << c.k);
    ASSERT_EQ(GetInputMap(c.map)->count, 16u);
    const InputBinding& b = Binding(c.map, c.action, c.k);
    EXPECT_EQ(b.device, c.device);
    if (c.device == 8) {
      EXPECT_EQ(b.control, c.key);
    }
    EXPECT_EQ(b.axis, 0);
  }
  for (int m = 0; m < 3; ++m) EXPECT_EQ(GetInputMap(m)->GetControllerFlag(), 0);
  EXPECT_EQ(GetInputMap(3), nullptr);
}

TEST_F(InputMapTest, EmptyPlayerTwoMapFileIsByteExact) {
  GetInputMap(1)->SetControllerIndex(-1);
  ASSERT_TRUE(SaveInputMap(1));
  std::vector<unsigned char> expected(716, 0);
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) expected[at + i] = static_cast<unsigned char>(v >> (8 * i));
  };
  // Controller index -1 is stored as four FF bytes.
  put(4, 0xFFFFFFFFu);
  put(8, 16);
  for (uint32_t k = 0; k < 16; ++k) {
    size_t e = 12 + 44 * k;
    put(e, k);
    expected[e + 4] = 1;  // enabled
    // The 4 skips the action index; within the entry the bindings begin at 8 and 24. For action 0
    // they therefore lie at bytes 24 and 40 of the file.
    put(e + 4 + 8, 10);   // binding 0: none
    put(e + 4 + 24, 10);  // binding 1: none
  }
  EXPECT_EQ(Read("inputmap.2"), expected);
  EXPECT_FALSE(fs::exists(Folder() / "inputmap.2.tmp"));
}

TEST_F(InputMapTest, MenuAndPlayerMapsGoToTheirOwnFiles) {
  GetInputMap(0)->SetControllerFlag(1);
  GetInputMap(0)->SetControllerIndex(2);
  ASSERT_TRUE(SaveInputMap(0));
  ASSERT_TRUE(SaveInputMap(2));
  auto p1 = Read("inputmap.1");
  auto menu = Read("inputmap.m1");
  ASSERT_EQ(p1.size(), 716u);
  ASSERT_EQ(menu.size(), 716u);
  EXPECT_EQ(p1[0], 1);
  EXPECT_EQ(p1[4], 2);
  // 12 + 396 + 4 + 24 = 436; the control lies 12 bytes into the binding, at 448.
  size_t enter = 12 + 44 * 9 + 4 + 24;  // menu action 9, binding 1
  EXPECT_EQ(menu[enter], 8);
  EXPECT_EQ(menu[enter + 12], DIK_NUMPADENTER);
}

TEST_F(InputMapTest, SaveRefusesAWrongCountOrAMissingFolderAndKeepsTheOldFile) {
  ASSERT_TRUE(SaveInputMap(0));
  auto before = Read("inputmap.1");
  // With 15 entries the save stops before it opens a file, so the earlier one must stay byte for
  // byte the same.
  GetInputMap(0)->Resize(15);
  EXPECT_FALSE(SaveInputMap(0));
  EXPECT_EQ(Read("inputmap.1"), before);
  EXPECT_FALSE(SaveInputMap(7));

  // No page shows a failed write: standard error says what failed and where.
  fs::remove_all(home_ / "VEMO");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(SaveInputMap(2));
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(fs::exists(home_ / "VEMO")) << "the folder is not created";
  // rfind with position 0 tests for a prefix, since the system's error text that follows may vary.
  EXPECT_EQ(said.rfind("vl3: inputmap.m1 was not written: cannot make " +
                           (Folder() / "inputmap.m1.tmp").string(),
                       0),
            0u)
      << said;
}

TEST_F(InputMapTest, FailedResizeKeepsCountAndEntriesInAgreement) {
  InputMap* m = GetInputMap(0);
  // Above the limit of 256, so it is refused without trying to allocate.
  EXPECT_FALSE(m->Resize(0xFFFFFFFFu));
  ASSERT_EQ(m->count, 16u);
  ASSERT_NE(m->entries, nullptr);
  EXPECT_EQ(m->GetEntry(4)->bindings[0].control, DIK_ESCAPE);
  EXPECT_TRUE(m->Resize(3));
  EXPECT_EQ(m->count, 3u);
  EXPECT_EQ(m->GetEntry(3), nullptr);
  EXPECT_EQ(m->GetEntry(2)->bindings[0].device, kInputDeviceNone);
  EXPECT_FALSE(IsMapActionHeld(m, 3, false)) << "actions beyond the count are false";
  m->Free();
  EXPECT_EQ(m->count, 0u);
  EXPECT_FALSE(IsMapActionPressed(m, 0, false));
  EXPECT_EQ(GetActionAxisValue(m, 0, true, false), 0.0f);
}

TEST_F(InputMapTest, IsBindingUsedSearchesBothPlayerMapsExceptTheGivenPlace) {
  InputBinding space{};
  space.device = 8;
  space.control = DIK_SPACE;
  EXPECT_TRUE(IsBindingUsed(space, nullptr));
  // Action 8 of map 0 holds the only Space binding of the two player maps, so leaving out its
  // address finds nothing.
  EXPECT_FALSE(IsBindingUsed(space, GetInputMap(0)->GetEntry(8)->GetBindingRef(0)));
  InputBinding f1 = space;
  f1.control = DIK_F1;  // only the menu map has it
  EXPECT_FALSE(IsBindingUsed(f1, nullptr));

  InputBinding axis{};
  axis.device = 1;
  axis.axis = 1;
  axis.control = 0;
  axis.direction = 1;
  GetInputMap(1)->GetEntry(2)->bindings[1] = axis;
  EXPECT_TRUE(IsBindingUsed(axis, nullptr));
  // The map holds its own copy with direction 1, so now only the direction differs.
  axis.direction = 0;
  EXPECT_FALSE(IsBindingUsed(axis, nullptr));
}

// The text comes back in memory that must be released with free. EXPECT is used because ASSERT
// cannot stand in a function that returns a value.
std::string Describe(const InputBinding& b) {
  char* text = nullptr;
  DescribeBinding(b, &text);
  EXPECT_NE(text, nullptr);
  std::string s = text ? text : "";
  std::free(text);
  return s;
}

TEST_F(InputMapTest, DescribeBindingTexts) {
  auto make = [](int32_t device, uint8_t axis, int32_t direction, int32_t control) {
    InputBinding b{};
    b.device = device;
    b.axis = axis;
    b.direction = direction;
    b.control = control;
    return b;
  };
  // Controller and control numbers are shown one higher than stored: device 0 with control 2 reads
  // 1 and 3, and the largest control must not overflow when raised. Key codes are shown unchanged.
  // The byte strings are split because a hex escape would otherwise swallow a following digit.
  struct Case {
    InputBinding b;
    std::string text;
  } cases[] = {
      {make(0, 0, 0, 2),
       "\x82\x69"
       "1"
       "\x81\x40"
       "\x82\x61"
       "3"},  // Ｊ1　Ｂ3
      {make(1, 1, 1, 0),
       "\x82\x69"
       "2"
       "\x81\x40"
       "\x8E\xB2"
       "1"
       "\x81\x7C"},  // Ｊ2　軸1－
      {make(7, 1, 0, 3), "Ｊ8　軸4＋"},
      {make(0, 1, 2, 0), "Ｊ1　軸1　－＋"},
      {make(10, 0, 0, 0), "なし"},
      {make(9, 0, 0, 0), ""},
      {make(-1, 0, 0, 0), ""},
      {make(8, 0, 0, 0), "キー　0"},  // a key without a name
      {make(8, 0, 0, 4096), "キー　4096"},
      {make(3, 1, 2, 2147483647), "Ｊ4　軸2147483648　－＋"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Describe(c.b), c.text);
  }
}

TEST_F(InputMapTest, AxisBindingsReportMagnitudesByDirectionAndSign) {
  platform::dinput::UseHeadlessInput(true);
  hl::Reset();
  int pad = hl::AddController({.axes = 2, .buttons = 2});
  ASSERT_TRUE(InitInput(nullptr, nullptr));
  InputMap* m = GetInputMap(1);
  InputMapEntry* e = m->GetEntry(0);
  e->SetBindingDevice(0, 0);
  e->SetBindingAxis(0, 1);
  e->SetBindingControl(0, 0);
  e->SetBindingDirection(0, 1);
  // The axis checks below change only the binding and share this one reading of -1.0. Direction 1
  // accepts it, and axisSign 0 turns it into 1.0.
  hl::SetAxis(pad, 0, -1.0f);
  UpdateInput();
  UpdateInput();
  EXPECT_TRUE(IsMapActionHeld(m, 0, true));
  EXPECT_FLOAT_EQ(GetActionAxisValue(m, 0, false, true), 1.0f);
  e->axisSign = 1;
  EXPECT_FLOAT_EQ(GetActionAxisValue(m, 0, false, true), 0.0f)
      << "negative values never win over 0";
  e->axisSign = 0;
  e->SetBindingDirection(0, 0);
  EXPECT_FALSE(IsMapActionHeld(m, 0, true));
  EXPECT_FLOAT_EQ(GetActionAxisValue(m, 0, false, true), 0.0f);
  e->SetBindingDirection(0, 2);
  EXPECT_TRUE(IsMapActionHeld(m, 0, true));

  e->SetBindingControl(0, 99);  // a corrupt axis number reads nothing
  EXPECT_FALSE(IsMapActionHeld(m, 0, true));
  // ClearBinding changes only the device, so axis 99 stays stored but is no longer looked at.
  e->ClearBinding(0);
  e->bindings[1].device = 8;
  e->bindings[1].control = 70000;  // a corrupt key code reads nothing
  EXPECT_FALSE(IsMapActionHeld(m, 0, false));
  ShutdownInput();
  platform::dinput::UseHeadlessInput(false);
}

}  // namespace
