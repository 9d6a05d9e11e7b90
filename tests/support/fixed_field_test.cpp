#include "support/fixed_field.h"

#include <gtest/gtest.h>

#include <string>

namespace harrow {
namespace {

TEST(FitToWidth, PadsOrCuts) {
  EXPECT_EQ(FitToWidth("abc", 5), "abc  ");
  EXPECT_EQ(FitToWidth("abcdef", 3), "abc");
  EXPECT_EQ(FitToWidth("", 2), "  ");
  EXPECT_EQ(FitToWidth("abc", 0), "");
}

TEST(FixedText, StartsAsCodeZeroAndAssignsBlankPadded) {
  FixedText<4> field;
  EXPECT_EQ(field.Str(), std::string(4, '\0'));
  field = "ab";
  EXPECT_EQ(field.Str(), "ab  ");
  field = "abcdefg";
  EXPECT_EQ(field.View(), "abcd");
  EXPECT_EQ(FixedText<4>("abcd"), field);
}

}  // namespace
}  // namespace harrow
