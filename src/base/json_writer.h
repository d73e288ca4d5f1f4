#pragma once
#include "base/json.h"

#include <cstdint>
#include <optional>
#include <string>

// A streaming writer with the same wire form, for answers too large to build
// as Json values first (the monitor's state). Commas are placed by the writer.
class JsonOut {
 public:
  void reserve(size_t bytes) { text_.reserve(bytes); }
  JsonOut& beginObject();
  JsonOut& endObject();
  JsonOut& beginArray();
  JsonOut& endArray();
  JsonOut& key(const std::string& name);
  JsonOut& value(const std::string& text);
  JsonOut& value(const char* text) { return value(std::string(text)); }
  JsonOut& value(double number);
  JsonOut& value(int64_t number);
  JsonOut& value(int number) { return value(static_cast<int64_t>(number)); }
  JsonOut& value(bool flag);
  JsonOut& null();
  JsonOut& value(const Json& json);

  // False once a value had no JSON form (a double that is not finite).
  bool ok() const { return ok_; }
  const std::string& text() const { return text_; }

 private:
  void separate();
  std::string text_;
  bool first_ = true;  // nothing written yet at the current nesting level
  bool afterKey_ = false;
  bool ok_ = true;
};

// The wire form of every answer: compact, "<", ">", "&", U+2028 and U+2029
// escaped, doubles in their shortest round-trip form (negative zero as 0),
// each byte of a text that is not part of valid UTF-8 as U+FFFD. Returns
// nothing when the value cannot be written (a double that is not finite).
std::optional<std::string> encodeJSON(const Json& value);
