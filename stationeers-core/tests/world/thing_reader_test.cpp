#include "world/thing_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace stationeers {
namespace {

TEST(ThingTypeCounter, KeepsItsOwnCopiesOfTheKeys) {
  detail::ThingTypeCounter counter;
  {
    std::string transient = "Transient";
    counter.add(transient);
    transient = "Overwritten";
    counter.add("Transient");
  }
  counter.add("");
  const std::vector<ThingTypeCount> counts = counter.take_sorted();
  ASSERT_EQ(counts.size(), 2u);
  EXPECT_EQ(counts[0].type, "Transient");
  EXPECT_EQ(counts[0].count, 2);
  EXPECT_EQ(counts[1].type, "Unknown");
  EXPECT_TRUE(counter.take_sorted().empty());
}

}  // namespace
}  // namespace stationeers
