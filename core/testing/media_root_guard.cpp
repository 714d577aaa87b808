// Linked into every test program of the game: a test that leaves the media root changed, or
// reads queued on the batched read list, fails, and the next test starts from the root it found
// and an idle list. A queued read names a file under the root of the test that queued it; left
// on the list, it would be read under the next test's root, into a buffer its test has freed.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/media_files.h"

namespace {

std::string FileName(std::uint32_t index) {
  const char* name = GetMediaFileName(index);
  return name ? name : std::to_string(index);
}

class MediaRootGuard : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override { root_ = GetMediaRoot(); }
  // Failures name their test: in brief output the printer has already passed it.
  void OnTestEnd(const ::testing::TestInfo& test) override {
    const MediaReadList& list = g_MediaReadList;
    if (list.state != 0 || list.count != 0) {
      ADD_FAILURE() << test.test_suite_name() << "." << test.name()
                    << " left the batched read list busy (state " << list.state << ", "
                    << list.count << " reads queued"
                    << (list.count ? ", the first of file " + FileName(list.requests[0].fileIndex)
                                   : std::string())
                    << ")";
      ClearQueuedReadList();
    }
    if (GetMediaRoot() == root_) return;
    ADD_FAILURE() << test.test_suite_name() << "." << test.name() << " left the media root at "
                  << GetMediaRoot();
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
