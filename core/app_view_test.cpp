/*
 * Checks the defaults seen without a view, then that a published view is read in place and not
 * copied.
 */
#include "core/app_view.h"

#include <gtest/gtest.h>

namespace {

TEST(AppView, WithoutAnApplicationTheFoundationsSeeTheDesignScreen) {
  PublishAppView(nullptr);
  const AppView& none = CurrentAppView();
  EXPECT_EQ(none.scale2dX, 1.0f);
  EXPECT_EQ(none.scale2dY, 1.0f);
  EXPECT_EQ(none.frameParity, 0u);
  EXPECT_EQ(none.battleInputMode, 0);
  EXPECT_EQ(none.backBufferWidth, 640);
  EXPECT_EQ(none.backBufferHeight, 448);
  EXPECT_EQ(AppFogDepth(), 0u);
  EXPECT_EQ(AppShadowDetail(), 0u);

  AppView view;
  view.frameParity = 1;
  PublishAppView(&view);
  EXPECT_EQ(&CurrentAppView(), &view);
  view.frameParity = 0;  // later changes are seen at once
  EXPECT_EQ(CurrentAppView().frameParity, 0u);
  view.fogDepth = [] { return 15u; };  // settings are asked at each call
  EXPECT_EQ(AppFogDepth(), 15u);
  // The view is a local of this test, so it is withdrawn before it goes out of scope and leaves no
  // dangling pointer published.
  PublishAppView(nullptr);
  EXPECT_EQ(CurrentAppView().frameParity, 0u);
}

}  // namespace
