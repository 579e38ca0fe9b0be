/*
 * Looks up resources by number, one present and two absent.
 */
#include "os/resources/Resources.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace {

TEST(Resources, LinkedBlobIsFoundByNumberWithItsExactBytes) {
  const auto blob = qil::os::FindResource(64999);
  // Stops the test here, so the comparison never reads through null.
  ASSERT_NE(blob.data(), nullptr);
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(blob.data()), blob.size()),
            "resource test blob\n");
}

TEST(Resources, UnknownNumberIsAbsent) {
  // Absence shows as null data, not merely zero size.
  EXPECT_EQ(qil::os::FindResource(64998).data(), nullptr);
  EXPECT_FALSE(qil::os::HasResource(0));
}

}  // namespace
