/*
 * Pins the built-in game catalogue: its order, region counts, addresses, names and exact JSON
 * text. Other tests cover the lookups over it, findGame and filterRegions, and awsR, which builds
 * a data centre region from its code. Many checks index games and regions by position, so
 * reordering the tables breaks them even when the content is unchanged.
 */
#include "base/json_writer.h"
#include "catalog/catalog.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::string> codesOf(const std::vector<Region>& regions) {
  std::vector<std::string> codes;
  for (const auto& region : regions) codes.push_back(region.Code);
  return codes;
}

TEST(Catalog, ThirteenGamesInOrderWithTheirRegionCounts) {
  const auto list = games();
  const std::vector<std::pair<std::string, size_t>> expected = {
      {"cs2", 0},       {"dota2", 0},     {"deadlock", 0}, {"wow", 7}, {"ow2", 9}, {"lol", 9}, {"valorant", 15},
      {"fortnite", 9}, {"pubg", 7},      {"apex", 10},     {"cod", 11}, {"r6", 11}, {"rl", 10},
  };
  // Must stop the test on a mismatch, because the loop and the fixed indexes below rely on this
  // size.
  ASSERT_EQ(list.size(), expected.size());
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].ID, expected[i].first);
    EXPECT_EQ(list[i].Regions.size(), expected[i].second) << list[i].ID;
    // Games with a Steam app share the note "valve"; the others carry their own ID as the note.
    EXPECT_EQ(list[i].Note, list[i].SteamApp > 0 ? "valve" : list[i].ID);
  }
  EXPECT_EQ(list[2].SteamApp, 1422450);
  EXPECT_EQ(list[3].Thr, (std::array<double, 3>{80, 150, 250}));
  EXPECT_EQ(list[12].Colors, (std::array<std::string, 2>{"#2a8cff", "#2a1206"}));
}

TEST(Catalog, EveryCodeOnceWithinAGameAndEveryDataCentreKnown) {
  for (const auto& game : games()) {
    std::set<std::string> seen;
    for (const auto& region : game.Regions) {
      // insert reports false for a code already seen in this game. The set is new for each game,
      // so two games may share a code.
      EXPECT_TRUE(seen.insert(region.Code).second) << game.ID << " " << region.Code;
      EXPECT_EQ(region.Port, 443);
      // A data centre's host is derived from its code: ap-east-1 becomes
      // ec2.ap-east-1.amazonaws.com. Its code must also be a key of dcByRegion.
      if (region.Kind == "dc") {
        EXPECT_EQ(region.Method, "tcp");
        EXPECT_EQ(region.Host, "ec2." + region.Code + ".amazonaws.com");
        EXPECT_TRUE(dcByRegion().count(region.Code)) << region.Code;
      } else {
        EXPECT_EQ(region.Method, "auto");
      }
    }
  }
  // These sizes have to change together with the tables.
  EXPECT_EQ(dcByRegion().size(), 23u);
  EXPECT_EQ(popCountry().size(), 42u);
}

TEST(Catalog, CounterStrikeComesFromSteamAndWowMixesDirectAndDataCentre) {
  // The whole text is compared, so key order and number format count too. An empty region list is
  // written as null, while steamApp, as the next game shows, is left out when there is none.
  const auto cs2 = encodeJSON(toJson(*findGame("cs2")));
  EXPECT_EQ(cs2, "{\"id\":\"cs2\",\"name\":\"Counter-Strike 2\",\"genre\":\"fps\",\"colors\":[\"#f0a020\",\"#3a2a10\"],"
                 "\"thr\":[40,70,100],\"steamApp\":730,\"regions\":null,\"note\":\"valve\"}");

  const auto wow = toJson(*findGame("wow"));
  EXPECT_FALSE(wow.contains("steamApp"));
  ASSERT_EQ(wow["regions"].size(), 7u);
  // The first four regions are the publisher's own addresses; the last three are data centres.
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(wow["regions"][i]["kind"], i < 4 ? "direct" : "dc");
    EXPECT_EQ(wow["regions"][i]["method"], i < 4 ? "auto" : "tcp");
  }
  EXPECT_EQ(encodeJSON(wow["regions"][0]),
            "{\"code\":\"eu1\",\"name\":\"Europe 1\",\"city\":\"Paris\",\"cc\":\"FR\",\"lat\":48.9,\"lon\":2.35,"
            "\"host\":\"185.60.114.159\",\"port\":443,\"method\":\"auto\",\"kind\":\"direct\"}");
  EXPECT_EQ(encodeJSON(wow["regions"][5]),
            "{\"code\":\"ap-east-1\",\"name\":\"Taiwan (≈Hong Kong)\",\"city\":\"Hong Kong\",\"cc\":\"HK\","
            "\"lat\":22.3,\"lon\":114.2,\"host\":\"ec2.ap-east-1.amazonaws.com\",\"port\":443,\"method\":\"tcp\","
            "\"kind\":\"dc\"}");
  // The bytes E2 89 88 are the UTF-8 form of the sign in the name, spelled out so that the check
  // does not depend on how this source is read.
  EXPECT_EQ(wow["regions"][5]["name"].get<std::string>(), "Taiwan (\xE2\x89\x88Hong Kong)");
}

TEST(Catalog, PublisherAddressesAndNames) {
  const auto wow = findGame("wow")->Regions;
  EXPECT_EQ(wow[1].Host, "185.60.112.157");
  EXPECT_EQ(wow[2].Host, "24.105.62.129");
  EXPECT_EQ(wow[3].Host, "24.105.30.129");
  EXPECT_EQ(wow[3].City, "Los Angeles");

  const auto lol = findGame("lol")->Regions;
  EXPECT_EQ(codesOf(lol), (std::vector<std::string>{"euw", "eune", "na", "lan", "br", "oce", "me-south-1",
                                                    "ap-northeast-2", "ap-northeast-1"}));
  const std::vector<std::string> hosts = {"104.160.141.3", "104.160.142.3", "104.160.131.3",
                                          "104.160.136.3", "104.160.152.3", "104.160.156.1"};
  // Covers the first six regions only; the three after them carry AWS region codes.
  for (size_t i = 0; i < hosts.size(); ++i) EXPECT_EQ(lol[i].Host, hosts[i]);
  EXPECT_EQ(lol[4].City, "S\xC3\xA3o Paulo");
  EXPECT_EQ(lol[6].Name, "ME (Middle East)");

  const auto valorant = findGame("valorant")->Regions;
  EXPECT_EQ(valorant[0].Name, "EU \xE2\x80\x93 Frankfurt");
  EXPECT_EQ(valorant[4].City, "Spain");
  EXPECT_EQ(valorant[6].City, "UAE");
  EXPECT_EQ(findGame("ow2")->Regions[4].Code, "me-south-1");
}

// Changes one copy, then asks again: the second list must still hold the seven regions and the old
// name. The result of battleNetRegions() is dropped, since the call is there only to show that it
// leaves the catalogue alone.
TEST(Catalog, EachCallBuildsItsOwnCopy) {
  auto first = games();
  first[3].Regions.clear();
  first[3].Name = "changed";
  battleNetRegions();
  const auto second = games();
  EXPECT_EQ(second[3].Name, "World of Warcraft");
  EXPECT_EQ(second[3].Regions.size(), 7u);
}

TEST(Catalog, FindGameMatchesBytes) {
  // The match is exact, so a different case or a space at either end finds nothing.
  const std::pair<const char*, bool> cases[] = {
      {"cs2", true}, {"CS2", false}, {"", false}, {" cs2", false}, {"cs2 ", false}, {"rl", true}, {"xx", false},
  };
  for (const auto& [id, found] : cases) EXPECT_EQ(findGame(id).has_value(), found) << id;
  EXPECT_EQ(findGame("cs2")->Name, "Counter-Strike 2");
}

TEST(Catalog, FilterRegionsKeepsCatalogueOrder) {
  const auto rl = findGame("rl")->Regions;
  struct Case {
    std::vector<std::string> codes;
    std::vector<std::string> expected;
  };
  // No codes, or none that match, means every region and not an empty list. Otherwise the result
  // follows the catalogue and not the request, repeated codes count once, and unknown ones are
  // ignored beside a known one.
  const Case cases[] = {
      {{}, codesOf(rl)},
      {{"xx"}, codesOf(rl)},
      {{"sa-east-1", "eu-central-1"}, {"eu-central-1", "sa-east-1"}},
      {{"af-south-1", "af-south-1", "zz"}, {"af-south-1"}},
  };
  for (const auto& c : cases) EXPECT_EQ(codesOf(filterRegions(rl, c.codes)), c.expected);
}

TEST(Catalog, AwsRegionOutsideTheTableIsNotAnError) {
  // An unknown code still gets a host and a kind, but its place stays empty and its latitude 0.
  const Region region = awsR("mars-north-1", "Mars");
  EXPECT_EQ(region.City, "");
  EXPECT_EQ(region.CC, "");
  EXPECT_EQ(region.Lat, 0);
  EXPECT_EQ(region.Host, "ec2.mars-north-1.amazonaws.com");
  EXPECT_EQ(region.Kind, "dc");
  const Region sao = awsR("sa-east-1", "x");
  EXPECT_EQ(sao.City, "S\xC3\xA3o Paulo");
  EXPECT_EQ(sao.Lon, -46.6);
}

}  // namespace
