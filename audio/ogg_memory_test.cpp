// Voice clips decoded from memory: the whole clip, refused images, and the caller's room.
#include <gtest/gtest.h>

#include <cstdio>

#include "audio/music_test_files.h"
#include "audio/ogg_memory.h"

namespace {

using music_test::Bytes;

// Encoded once, on first use, and shared read-only by the tests: 9000 mono frames.
const Bytes& Clip() {
  static const Bytes ogg = music_test::EncodeTone(1, 22050, 9000);
  return ogg;
}

// Fills the output buffers, so that a byte the decoder wrote where it should not shows up.
constexpr std::uint8_t kUntouched = 0xCD;

TEST(OggMemoryTest, DecodesTheWholeClip) {
  const Bytes expected = music_test::Samples(music_test::DecodeOgg(Clip()));
  // 9000 frames × 1 channel × 2 bytes. It also stops an empty reference from making the comparison
  // below pass.
  ASSERT_EQ(expected.size(), 18000u);
  Bytes out(expected.size() + 64, kUntouched);
  std::size_t length = 0;
  ASSERT_TRUE(DecodeOggFromMemory(Clip().data(), Clip().size(), out.data(), out.size(), &length));
  EXPECT_EQ(length, expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin()));
  EXPECT_EQ(out[expected.size()], kUntouched);
  // Exactly the room it needs is enough.
  ASSERT_TRUE(
      DecodeOggFromMemory(Clip().data(), Clip().size(), out.data(), expected.size(), &length));
  EXPECT_EQ(length, expected.size());
}

TEST(OggMemoryTest, ARefusedImageWritesNothing) {
  Bytes garbage(4000, 0x4F);
  // 100 bytes end before the three Vorbis headers are complete.
  Bytes cut(Clip().begin(), Clip().begin() + 100);
  for (const Bytes* image : {&garbage, &cut}) {
    Bytes out(1000, kUntouched);
    // Starts non-zero, so the 0 expected below proves that the call wrote it.
    std::size_t length = 7;
    EXPECT_FALSE(
        DecodeOggFromMemory(image->data(), image->size(), out.data(), out.size(), &length));
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(out, Bytes(1000, kUntouched));
  }
  std::size_t length = 7;
  // The size of 100 must be ignored when the image is null.
  EXPECT_FALSE(DecodeOggFromMemory(nullptr, 100, nullptr, 0, &length));
  EXPECT_EQ(length, 0u);
}

TEST(OggMemoryTest, AClipLongerThanTheRoomIsRefusedWithinIt) {
  // Rooms 0 and 100 are smaller than a piece, so the first one already goes through the side
  // buffer. 4096 takes the first piece in place and the next through the side buffer. 17998 is one
  // sample short of the 18000 bytes needed.
  for (std::size_t room :
       {std::size_t{0}, std::size_t{100}, std::size_t{4096}, std::size_t{17998}}) {
    SCOPED_TRACE(room);
    // The 4096 guard bytes match the largest piece one ov_read may deliver, so even a whole piece
    // written at the end of the room would be seen.
    Bytes out(room + 4096, kUntouched);
    std::size_t length = 7;
    EXPECT_FALSE(DecodeOggFromMemory(Clip().data(), Clip().size(), out.data(), room, &length));
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(Bytes(out.begin() + static_cast<long>(room), out.end()), Bytes(4096, kUntouched));
  }
}

TEST(OggMemoryTest, SeeksStayInsideTheImage) {
  const std::uint8_t image[100] = {};
  OggMemoryReader reader{image, sizeof image, 40};
  // From 40 in an image of 100, -41 would land on -1 and 61 on 101. The refusals down to the tell
  // must all leave the position at 40.
  EXPECT_EQ(OggMemorySeek(&reader, -41, SEEK_CUR), -1);
  EXPECT_EQ(OggMemorySeek(&reader, 61, SEEK_CUR), -1);
  EXPECT_EQ(OggMemorySeek(&reader, 1, SEEK_END), -1);
  EXPECT_EQ(OggMemorySeek(&reader, -1, SEEK_SET), -1);
  EXPECT_EQ(OggMemorySeek(&reader, 0, 9), -1);
  EXPECT_EQ(OggMemoryTell(&reader), 40);
  // The end is a valid position, but a read there yields 0 items.
  EXPECT_EQ(OggMemorySeek(&reader, 0, SEEK_END), 0);
  EXPECT_EQ(OggMemoryTell(&reader), 100);
  std::uint8_t byte;
  EXPECT_EQ(OggMemoryRead(&byte, 1, 1, &reader), 0u);
  EXPECT_EQ(OggMemorySeek(&reader, -100, SEEK_END), 0);
  std::uint8_t all[200];
  EXPECT_EQ(OggMemoryRead(all, 1, 200, &reader), 100u) << "cut at the image end";
  EXPECT_EQ(OggMemoryClose(&reader), 1);
  EXPECT_EQ(OggMemoryTell(&reader), 0);
}

}  // namespace
