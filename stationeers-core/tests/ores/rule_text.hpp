#pragma once

// Vein rules for the simulation's tests, written as the XML of a rule file.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "stationeers/ores/vein_rules.hpp"

namespace stationeers::testing {

inline VeinRules rules_from(std::string_view xml) {
  auto rules = build_vein_rules(xml, std::nullopt);
  EXPECT_TRUE(rules.has_value()) << to_string(rules.error());
  return rules ? std::move(*rules) : VeinRules{};
}

// One vein type "V" and one rule placing it, with the given attributes and conditions.
inline VeinRules one_rule(std::string_view rule_attributes, std::string_view conditions = "") {
  return rules_from("<D><OreVein Id=\"V\" Type=\"Iron\" Weight=\"1\"/><Minables Id=\"r\" " + std::string(rule_attributes) +
                    ">" + std::string(conditions) + "<OreVein Id=\"V\"/></Minables></D>");
}

}  // namespace stationeers::testing
