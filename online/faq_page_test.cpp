// The shell's header stays apart from the window's (both name the show commands): the dialog's
// tests record opened pages through RecordOpenedPages.
#include "online/faq_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/shell/shell.h"

namespace ui_testing {

// Pages opened from now on go to `pages` (null: the desktop's handler again).
void RecordOpenedPages(std::vector<std::string>* pages) {
  if (!pages) {
    platform::SetOpenHook(nullptr);
    return;
  }
  platform::SetOpenHook([pages](const std::string& target) {
    pages->push_back(target);
    return true;
  });
}

namespace {

TEST(FaqPageTest, OpensTheAddressWithTheDesktopsHandler) {
  std::vector<std::string> pages;
  RecordOpenedPages(&pages);
  OpenFaqPage("http://faq.example/");
  RecordOpenedPages(nullptr);
  EXPECT_EQ(pages, std::vector<std::string>{"http://faq.example/"});
}

}  // namespace
}  // namespace ui_testing
