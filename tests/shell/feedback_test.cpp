#include "shell/feedback.hpp"

#include <gtest/gtest.h>

TEST(PercentageText, Placeholder) { EXPECT_EQ(percentage_text(37.25), "Download Progress: 37.25%"); }
