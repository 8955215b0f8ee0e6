#include <gtest/gtest.h>
TEST(PrLayout, Placeholder) {}
