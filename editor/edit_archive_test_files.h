// The edit archive for the tests and the sample installation: a pack whose member 0 is the
// pack of the edit mode's 19 pictures.
#pragma once
#include <vector>

#include "core/draw/texture_test_fixture.h"

namespace edit_testing {

inline constexpr int kEditArchivePictures = 19;

inline texture_testing::Bytes EditArchive(const std::vector<texture_testing::Bytes>& pictures) {
  return texture_testing::MakePack({texture_testing::MakePack(pictures)});
}

}  // namespace edit_testing
