// libFuzzer target: arbitrary bytes as the encyclopedia's data pack. The texts are loaded and,
// when the pack passes, every officer list of both search orders is built and walked, and
// every article's texts must end within their fields.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "editor/encyclopedia_book.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto book = std::make_unique<EncyclopediaBook>();
  if (!LoadEncyclopediaTexts(book.get(), data, size)) return 0;
  for (int mode = 0; mode < 2; ++mode)
    for (int tag = 0; tag < (mode ? kFactionTags : kKanaTags); ++tag) {
      BuildOfficerList(book.get(), tag, mode);
      for (int row = 0; row < book->officers.count; ++row)
        if (const OfficerBioRecord* r = OfficerAtRow(book.get(), row)) {
          if (std::strlen(r->bio) >= sizeof r->bio || std::strlen(r->name) >= sizeof r->name)
            __builtin_trap();
          (void)YearRangeMark(r);
        }
    }
  for (const ArticleRecord& a : book->articles)
    if (std::strlen(a.title) >= sizeof a.title || std::strlen(a.body) >= sizeof a.body)
      __builtin_trap();
  return 0;
}
