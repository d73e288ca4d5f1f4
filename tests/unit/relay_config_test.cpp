#include "catalog/relay_config.h"

#include <gtest/gtest.h>

namespace {

std::vector<Region> decode(const std::string& text, std::string* error = nullptr) {
  RelayConfig config;
  const auto problem = decodeRelayConfig(text, config);
  if (error) *error = problem.value_or("");
  EXPECT_TRUE(error || !problem) << *problem;
  return relayRegions(config);
}

std::string pop(const std::string& desc, const std::string& geo, const std::string& relays) {
  return R"({"desc":")" + desc + R"(","geo":)" + geo + R"(,"relays":)" + relays + "}";
}

TEST(RelayConfig, BuildsOneRegionPerLocation) {
  const auto regions = decode(R"({"revision":9,"pops":{"sto2":)" +
                              pop("Stockholm - Kista (Sweden)", "[17.9,59.4]", R"([{"ipv4":"155.133.252.2","port_range":[1,2]},{"ipv4":"x"}])") +
                              "}}");
  ASSERT_EQ(regions.size(), 1u);
  const Region& r = regions[0];
  EXPECT_EQ(r.Code, "sto2");
  EXPECT_EQ(r.Name, "Stockholm - Kista (Sweden)");
  EXPECT_EQ(r.City, "Stockholm - Kista");
  EXPECT_EQ(r.CC, "SE");
  EXPECT_EQ(r.Lat, 59.4);
  EXPECT_EQ(r.Lon, 17.9);
  EXPECT_EQ(r.Host, "155.133.252.2");
  EXPECT_EQ(r.Port, 0);
  EXPECT_EQ(r.Method, "icmp");
  EXPECT_EQ(r.Kind, "direct");
}

TEST(RelayConfig, LocationRules) {
  struct Case {
    const char* name;
    std::string popJson;
    std::string city, cc;
    double lat, lon;
  };
  const std::string relay = R"([{"ipv4":"1.2.3.4"}])";
  const Case cases[] = {
      {"country after digits stripped", pop("Frankfurt (Germany)", "[8.6,50.1]", relay), "Frankfurt", "DE", 50.1, 8.6},
      {"city with spaces before the remark", pop("  Sao Paulo   (Brazil)", "[1,2]", relay), "Sao Paulo", "DE", 2, 1},
      {"remark first keeps the whole text", pop("(Germany) Frankfurt", "[1,2]", relay), "(Germany) Frankfurt", "DE", 2, 1},
      {"no remark", pop("Frankfurt", "[1,2]", relay), "Frankfurt", "DE", 2, 1},
      {"one number", pop("F", "[1]", relay), "F", "DE", 0, 0},
      {"three numbers", pop("F", "[1,2,3]", relay), "F", "DE", 0, 0},
      {"no geo", R"({"desc":"F","relays":[{"ipv4":"1.2.3.4"}]})", "F", "DE", 0, 0},
  };
  for (const auto& c : cases) {
    const auto regions = decode(R"({"pops":{"fra12":)" + c.popJson + "}}");
    ASSERT_EQ(regions.size(), 1u) << c.name;
    EXPECT_EQ(regions[0].City, c.city) << c.name;
    EXPECT_EQ(regions[0].CC, c.cc) << c.name;
    EXPECT_EQ(regions[0].Lat, c.lat) << c.name;
    EXPECT_EQ(regions[0].Lon, c.lon) << c.name;
  }
  EXPECT_EQ(decode(R"({"pops":{"xyz":)" + pop("Nowhere", "[1,2]", relay) + "}}")[0].CC, "");
  EXPECT_EQ(decode(R"({"pops":{"123":)" + pop("Digits", "[1,2]", relay) + "}}")[0].CC, "");
}

TEST(RelayConfig, LocationsWithoutAFirstAddressAreLeftOut) {
  const auto regions = decode(R"({"pops":{)"
                              R"("a":{"desc":"A","relays":[]},)"
                              R"("b":{"desc":"B","relays":[{"ipv4":""},{"ipv4":"1.1.1.1"}]},)"
                              R"("c":{"desc":"C"},)"
                              R"("d":{"desc":"D","relays":[{"ipv6":"::1"},{"ipv4":"1.1.1.1"}]},)"
                              R"("e":null,)"
                              R"("f":{"desc":"F","relays":[null,{"ipv4":"1.1.1.1"}]},)"
                              R"("g":{"desc":"G","relays":[{"ipv4":"9.9.9.9"}]}}})");
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_EQ(regions[0].Code, "g");
}

TEST(RelayConfig, SortedByNameAsBytes) {
  const std::string relay = R"([{"ipv4":"1.2.3.4"}])";
  const auto regions = decode(R"({"pops":{"a":)" + pop("beta", "[]", relay) + R"(,"b":)" + pop("Zulu", "[]", relay) +
                              R"(,"c":)" + pop("Alpha", "[]", relay) + R"(,"d":)" + pop("\u00c4gypten", "[]", relay) +
                              "}}");
  std::vector<std::string> names;
  for (const auto& r : regions) names.push_back(r.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Zulu", "beta", "\xC3\x84gypten"}));
}

TEST(RelayConfig, ResponseWrapperIsUsedOnlyWithoutPops) {
  const std::string inner = R"({"pops":{"fra":{"desc":"Inner","relays":[{"ipv4":"2.2.2.2"}]}}})";
  const std::string outer = R"("pops":{"sgp":{"desc":"Outer","relays":[{"ipv4":"3.3.3.3"}]}})";
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {R"({"response":)" + inner + "}", {"Inner"}},
      {R"({"pops":{},"response":)" + inner + "}", {"Inner"}},
      {R"({"pops":null,"response":)" + inner + "}", {"Inner"}},
      {"{" + outer + R"(,"response":)" + inner + "}", {"Outer"}},
      {R"({"response":"text"})", {}},
      {R"({"response":{"pops":{"fra":{"desc":7}}}})", {}},
      {R"({"response":{"response":)" + inner + "}}", {}},
      {R"({"response":null})", {}},
  };
  for (const auto& [text, expected] : cases) {
    std::string error;
    std::vector<std::string> names;
    for (const auto& r : decode(text, &error)) names.push_back(r.Name);
    EXPECT_EQ(error, "") << text;
    EXPECT_EQ(names, expected) << text;
  }
}

TEST(RelayConfig, WhatIsNoConfigurationIsAnErrorWithText) {
  const std::string cases[] = {
      "",
      "<html>busy</html>",
      R"({"pops":)",
      R"({"pops":[]})",
      R"({"pops":{"fra":{"desc":5}}})",
      R"({"pops":{"fra":{"geo":"north"}}})",
      R"({"pops":{"fra":{"geo":[1,"2"]}}})",
      R"({"pops":{"fra":{"relays":{"ipv4":"1.1.1.1"}}}})",
      R"({"pops":{"fra":{"relays":[{"ipv4":17}]}}})",
      R"({"pops":{"fra":{"relays":[5]}}})",
      R"([1,2])",
      R"("text")",
      R"({"pops":{"fra":{"geo":[1e999,2]}}})",
      "61335842803e6666666666o\"",
  };
  for (const auto& text : cases) {
    std::string error;
    decode(text, &error);
    EXPECT_EQ(error.rfind("relay configuration: ", 0), 0u) << text << " -> " << error;
    EXPECT_GT(error.size(), 22u) << text;
  }
  std::string error;
  EXPECT_TRUE(decode("null", &error).empty());
  EXPECT_EQ(error, "");
  EXPECT_TRUE(decode("{}", &error).empty());
  EXPECT_EQ(error, "");
}

}  // namespace
