// Linked into every test program of the game: a test that leaves the media root changed fails,
// and the next test starts from the root it found.
#include <gtest/gtest.h>

#include <string>

#include "core/media_files.h"

namespace {

class MediaRootGuard : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override { root_ = GetMediaRoot(); }
  void OnTestEnd(const ::testing::TestInfo&) override {
    if (GetMediaRoot() == root_) return;
    ADD_FAILURE() << "the test left the media root at " << GetMediaRoot();
    SetMediaRoot(root_);
  }

 private:
  std::string root_;
};

const bool g_installed = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new MediaRootGuard);
  return true;
}();

}  // namespace
