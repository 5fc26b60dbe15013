#include <gtest/gtest.h>
TEST(Nredis, Placeholder) {}
