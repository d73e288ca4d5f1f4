/*
 * Checks how a JSON request body becomes a custom monitor target, and how ids for such targets are
 * made. Tables of bodies go through customTarget, which gives either a filled target or nothing;
 * each failure message carries the body that caused it.
 */
#include "monitor/add_target.h"

#include <gtest/gtest.h>

namespace {

// A usable port written in the host text wins over the port field, even an out-of-range one:
// "example.com:65535" with 99999 gives 65535. An empty or zero port in the host counts as absent,
// as does a zero or non-number port field, and 443 fills in. Several colons without brackets are a
// bare IPv6 address. A missing or empty name becomes the host without its port or brackets.
TEST(AddTarget, ReadsHostPortAndDefaults) {
  struct Case {
    const char* body;
    const char* host;
    int port;
    const char* name;
  };
  const Case cases[] = {
      {R"({"name":"","host":"  192.0.2.5:8080 "})", "192.0.2.5", 8080, "192.0.2.5"},
      {R"({"host":"[2001:db8::1]:443"})", "2001:db8::1", 443, "2001:db8::1"},
      {R"({"host":"2001:db8::1"})", "2001:db8::1", 443, "2001:db8::1"},
      {R"({"host":"example.com","port":8080})", "example.com", 8080, "example.com"},
      {R"({"HOST":"example.com","Port":25,"NAME":"Mail <1>"})", "example.com", 25, "Mail <1>"},
      {R"({"host":"example.com:"})", "example.com", 443, "example.com"},
      {R"({"host":"example.com:","port":25})", "example.com", 25, "example.com"},
      {R"({"host":"example.com:0"})", "example.com", 443, "example.com"},
      {R"({"host":"example.com","port":0})", "example.com", 443, "example.com"},
      {R"({"host":"example.com:65535","port":99999})", "example.com", 65535, "example.com"},
      {R"({"host":"example.com","port":65535})", "example.com", 65535, "example.com"},
      {R"({"host":"[2001:db8::1]"})", "2001:db8::1", 443, "2001:db8::1"},
      {R"({"host":"::1"})", "::1", 443, "::1"},
      {R"({"host":"[::ffff:192.0.2.1]:53"})", "::ffff:192.0.2.1", 53, "::ffff:192.0.2.1"},
      {R"({"host":"my_host-1.Example.COM."})", "my_host-1.Example.COM.", 443, "my_host-1.Example.COM."},
      {R"({"host":"192.0.2.7"})", "192.0.2.7", 443, "192.0.2.7"},
      {R"({"host":"\texample.com\n","port":"80"})", "example.com", 443, "example.com"},
  };
  for (const auto& c : cases) {
    const auto target = customTarget(c.body, "c1");
    ASSERT_TRUE(target) << c.body;
    EXPECT_EQ(target->Host, c.host) << c.body;
    EXPECT_EQ(target->Port, c.port) << c.body;
    EXPECT_EQ(target->Name, c.name) << c.body;
    EXPECT_EQ(target->Group, "custom");
    EXPECT_EQ(target->ID, "c1");
  }
}

// Unreadable JSON and a host that is not text end the same way as an empty host. So does ":80",
// where nothing is left once the port is split off.
TEST(AddTarget, EmptyHostIsRefused) {
  for (const char* body : {R"({"host":""})", R"({"host":"   "})", "{}", "", "garbage", R"({"host":5})", R"({"host":":80"})",
                           R"({"host":"[]:80"})", R"({"host":" :443 "})"}) {
    EXPECT_FALSE(customTarget(body, "c1")) << body;
  }
}

TEST(AddTarget, WhatIsNeitherANameNorAnAddressIsRefused) {
  const std::string longest(253, 'a');
  // 253 characters must pass, so that the last two bodies, one character longer, fail for their
  // length alone.
  ASSERT_TRUE(customTarget(R"({"host":")" + longest + R"("})", "c1"));
  const std::string bodies[] = {
      R"({"host":"not a host !!:99999"})",
      R"({"host":"not a host"})",
      R"({"host":"example.com:99999"})",
      R"({"host":"example.com:65536"})",
      R"({"host":"example.com:-1"})",
      R"({"host":"example.com:abc"})",
      R"({"host":"example.com:8o"})",
      R"({"host":"example.com:99999999999"})",
      R"({"host":"example.com","port":65536})",
      R"({"host":"example.com","port":-443})",
      R"({"host":"[2001:db8::1]:70000"})",
      R"({"host":"[2001:db8::1]x"})",
      R"({"host":"[2001:db8::1"})",
      R"({"host":"[example.com]:80"})",
      R"({"host":"2001:db8::zz"})",
      R"({"host":"a:b:c"})",
      R"({"host":"exa$mple.com"})",
      R"({"host":"example.com/path"})",
      R"({"host":"http://example.com"})",
      R"({"host":"مثال.com"})",
      R"({"host":")" + longest + R"(a"})",
      R"({"host":")" + longest + R"(a:80"})",
  };
  for (const auto& body : bodies) EXPECT_FALSE(customTarget(body, "c1")) << body;
}

TEST(AddTarget, IdsAreCustomAndStrictlyIncreasing) {
  const std::string first = nextCustomId();
  const std::string second = nextCustomId();
  EXPECT_EQ(first[0], 'c');
  // Compared as numbers behind the "c", since text order would put "c10" before "c9".
  EXPECT_GT(std::stoll(second.substr(1)), std::stoll(first.substr(1)));
  EXPECT_GT(std::stoll(first.substr(1)), 1'700'000'000'000'000'000);
}

}  // namespace
