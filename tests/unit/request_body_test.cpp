/*
 * Checks how a JSON request body is read field by field, by key and wanted type. Construction is
 * given broken text as well as good, and the readers then answer with an empty or zero value, so a
 * caller has no error path to handle.
 */
#include "base/request_body.h"

#include <gtest/gtest.h>

namespace {

TEST(RequestBody, KeysMatchWithoutCaseAndUnknownKeysAreIgnored) {
  const RequestBody body(R"({"GAME":"cs2","pings":20,"Regions":["fra","sto"],"extra":{"a":1},"on":true,"ms":12.5})");
  EXPECT_EQ(body.text("game"), "cs2");
  EXPECT_EQ(body.integer("Pings"), 20);
  EXPECT_EQ(body.texts("regions"), (std::vector<std::string>{"fra", "sto"}));
  EXPECT_TRUE(body.boolean("ON"));
  EXPECT_EQ(body.number("ms"), 12.5);
  EXPECT_EQ(body.number("pings"), 20);
}

TEST(RequestBody, ExactKeyBeatsCaseFoldedOne) {
  EXPECT_EQ(RequestBody(R"({"host":"a","Host":"b"})").text("Host"), "b");
  // Neither key is spelled "host", so both match only by folding case, and the later one, "b", is
  // expected.
  EXPECT_EQ(RequestBody(R"({"HOST":"a","Host":"b"})").text("host"), "b");
}

TEST(RequestBody, BadBodiesAndFieldsReadAsZero) {
  const char* bodies[] = {"", "not json", "[1,2]", "\"text\"", "{\"game\":", "null", "{\"game\":\"\xff\"}"};
  for (const char* text : bodies) {
    const RequestBody body(text);
    EXPECT_EQ(body.text("game"), "") << text;
    EXPECT_EQ(body.integer("pings"), 0) << text;
    EXPECT_TRUE(body.texts("regions").empty()) << text;
  }
  // Nothing is converted: "20" is not read as 20, 3.5 is not cut to 3, and 1e40 is beyond a 64-bit
  // integer. One wrong element empties a whole list, so "mixed" does not yield just "a".
  const RequestBody mistyped(R"({"game":7,"pings":"20","regions":"fra","on":1,"ms":"x","n":3.5,"big":1e40,"mixed":["a",1]})");
  EXPECT_EQ(mistyped.text("game"), "");
  EXPECT_EQ(mistyped.integer("pings"), 0);
  EXPECT_TRUE(mistyped.texts("regions").empty());
  EXPECT_FALSE(mistyped.boolean("on"));
  EXPECT_EQ(mistyped.number("ms"), 0);
  EXPECT_EQ(mistyped.integer("n"), 0);
  EXPECT_EQ(mistyped.integer("big"), 0);
  EXPECT_TRUE(mistyped.texts("mixed").empty());
}

}  // namespace
