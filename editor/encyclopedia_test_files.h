// Synthetic packs of the encyclopedia for the tests and the sample installation: the data pack
// (16 pictures, three members the book does not read, the texts member) and picture packs.
#pragma once
#include <cstring>
#include <vector>

#include "core/draw/texture_test_fixture.h"
#include "editor/encyclopedia.h"
#include "editor/encyclopedia_book.h"

namespace encyclopedia_testing {

using texture_testing::Bytes;

// A texts member in which every biography is listed at its own position, its faction i mod 4,
// and every article and biography text empty.
inline Bytes TextsMember() {
  Bytes m(kTextsMemberBytes);
  for (int i = 0; i < kOfficerBioCount; ++i) {
    const std::size_t at = kBiosAt + static_cast<std::size_t>(i) * kOfficerBioBytes;
    m[at] = static_cast<std::uint8_t>(i);  // list entry: itself
    m[at + 1] = static_cast<std::uint8_t>(i >> 8);
    m[at + offsetof(OfficerBioRecord, faction)] = static_cast<std::uint8_t>(i % 4);
  }
  return m;
}

// The article of category c, page slot p in the texts member.
inline ArticleRecord* ArticleAt(Bytes& texts, int category, int slot) {
  return reinterpret_cast<ArticleRecord*>(
      &texts[kArticlesAt + static_cast<std::size_t>(category * kArticleSlots + slot) * kArticleBytes]);
}
inline OfficerBioRecord* BioAt(Bytes& texts, int i) {
  return reinterpret_cast<OfficerBioRecord*>(
      &texts[kBiosAt + static_cast<std::size_t>(i) * kOfficerBioBytes]);
}

// The data pack: the pictures as members 0..15, 16-byte members up to the texts member.
inline Bytes DataPack(std::vector<Bytes> pictures, const Bytes& texts) {
  pictures.resize(kTextsMember, Bytes(16));
  pictures.push_back(texts);
  return texture_testing::MakePack(pictures);
}

// A pack of `n` small pictures of one colour each.
inline Bytes PicturePack(int n, std::uint32_t argb) {
  std::vector<Bytes> members;
  for (int i = 0; i < n; ++i)
    members.push_back(texture_testing::Png(8, 8, argb + static_cast<std::uint32_t>(i)));
  return texture_testing::MakePack(members);
}

}  // namespace encyclopedia_testing
