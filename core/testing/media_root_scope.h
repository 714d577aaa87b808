// The media root as the test found it, put back when the object goes (a fixture's member or a
// test's local), so that the next test of the same process reads its own media.
#pragma once
#include <string>

#include "core/media_files.h"

namespace screen_testing {

class MediaRootScope {
 public:
  MediaRootScope() : saved_(GetMediaRoot()) {}
  ~MediaRootScope() { SetMediaRoot(saved_); }
  MediaRootScope(const MediaRootScope&) = delete;
  MediaRootScope& operator=(const MediaRootScope&) = delete;

 private:
  std::string saved_;
};

}  // namespace screen_testing
