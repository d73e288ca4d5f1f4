#include "base/json_writer.h"
#include "http/answers.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <cmath>
#include <limits>

namespace {

struct Case {
  const char* name;
  Json value;
  const char* wire;
};

TEST(JsonWriter, WritesTheWireForm) {
  Json record = Json::object();
  record["zeta"] = 1;  // records keep declaration order, not key order
  record["alpha"] = "ok";
  const std::map<std::string, int> dict = {{"timeout", 1}, {"Zed", 2}, {"elapsed", 3}, {"\xc3\xa9", 4}};

  const Case cases[] = {
      {"text", "ok", R"("ok")"},
      {"doubles shortest", Json::array({12.3, 0.0, -1.0, 1500.0, 0.1 + 0.2, 1e-7, 1e21, 5e-324}),
       "[12.3,0,-1,1500,0.30000000000000004,1e-7,1e+21,5e-324]"},
      {"negative zero", -0.0, "0"},
      {"integers", Json::array({int64_t{-9007199254740993}, uint64_t{18446744073709551615u}}),
       "[-9007199254740993,18446744073709551615]"},
      {"record order", record, R"({"zeta":1,"alpha":"ok"})"},
      {"dictionary order is byte order", jsonDict(dict, [](int v) { return v; }),
       "{\"Zed\":2,\"elapsed\":3,\"timeout\":1,\"\xc3\xa9\":4}"},
      {"empty list versus null", Json::array({Json::array(), nullptr}), "[[],null]"},
      {"html escapes", "<b>&</b>", R"("\u003cb\u003e\u0026\u003c/b\u003e")"},
      {"line separators", "a\xe2\x80\xa8" "b\xe2\x80\xa9", R"("a\u2028b\u2029")"},
      {"controls and quotes", "\"\\\n\r\t\x01", R"("\"\\\n\r\t\u0001")"},
      {"utf-8 kept", "\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85 \xe2\x89\x88", "\"\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85 \xe2\x89\x88\""},
      {"invalid utf-8 replaced", std::string("a\xff\xc3"), "\"a\xef\xbf\xbd\xef\xbf\xbd\""},
      {"booleans", Json::array({true, false}), "[true,false]"},
  };
  for (const auto& c : cases) {
    const auto wire = encodeJSON(c.value);
    ASSERT_TRUE(wire) << c.name;
    EXPECT_EQ(*wire, c.wire) << c.name;
  }
}

TEST(JsonWriter, DoublesReadBack) {
  for (double value : {0.1, 2.0 / 3.0, 123456.789, 1e-6, 9.999999999999999e20, -42.5}) {
    const auto wire = encodeJSON(value);
    ASSERT_TRUE(wire);
    EXPECT_EQ(std::stod(*wire), value) << *wire;
    EXPECT_EQ(wire->find('e'), std::string::npos) << *wire;
  }
}

TEST(JsonWriter, UnencodableValueGivesEmptyBodyWithStatus200) {
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    EXPECT_FALSE(encodeJSON(Json::array({1, bad})));
    httplib::Response response;
    response.status = 500;
    writeJSON(response, Json::object({{"x", bad}}));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "");
    EXPECT_EQ(response.get_header_value("Content-Type"), "application/json");
  }
}

TEST(JsonWriter, AnswerEndsWithOneLineFeed) {
  httplib::Response response;
  writeJSON(response, "ok");
  EXPECT_EQ(response.body, "\"ok\"\n");
  EXPECT_EQ(response.get_header_value("Content-Type"), "application/json");
}

}  // namespace
