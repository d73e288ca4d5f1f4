// libFuzzer target: whatever value the JSON writer is given, it writes JSON
// that reads back to the same value, with nothing unescaped that the answer
// escapes; or nothing at all when the value holds a NaN or an infinity.
// "The same" follows the writer's promises: a byte that is not part of valid
// UTF-8 reads back as U+FFFD, one per byte (so two keys can become one, the
// later value winning as in any JSON reader), and negative zero as zero.
#include "base/json_writer.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

// Length of the well-formed UTF-8 sequence at text[i] (Unicode's table of
// well-formed byte sequences), 0 when there is none.
size_t wellFormed(const std::string& text, size_t i) {
  struct Row {
    unsigned char lead, last;  // lead byte range
    unsigned char second, secondLast;
    size_t length;
  };
  static const Row rows[] = {{0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3}, {0xE1, 0xEC, 0x80, 0xBF, 3},
                             {0xED, 0xED, 0x80, 0x9F, 3}, {0xEE, 0xEF, 0x80, 0xBF, 3}, {0xF0, 0xF0, 0x90, 0xBF, 4},
                             {0xF1, 0xF3, 0x80, 0xBF, 4}, {0xF4, 0xF4, 0x80, 0x8F, 4}};
  const auto at = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  if (at(i) < 0x80) return 1;
  for (const Row& row : rows) {
    if (at(i) < row.lead || at(i) > row.last) continue;
    if (i + row.length > text.size() || at(i + 1) < row.second || at(i + 1) > row.secondLast) return 0;
    for (size_t k = 2; k < row.length; ++k) {
      if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
    }
    return row.length;
  }
  return 0;
}

std::string readBack(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const size_t length = wellFormed(text, i);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(text, i, length);
      i += length;
    }
  }
  return out;
}

double anyDouble(FuzzedDataProvider& input) {
  static const double special[] = {std::numeric_limits<double>::quiet_NaN(),
                                   std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity(),
                                   -0.0,
                                   std::numeric_limits<double>::max(),
                                   std::numeric_limits<double>::lowest(),
                                   std::numeric_limits<double>::min(),
                                   std::numeric_limits<double>::denorm_min(),
                                   1e21,
                                   1e-6,
                                   9.999999999999999e20,
                                   0.1 + 0.2};
  switch (input.ConsumeIntegralInRange(0, 3)) {
    case 0: return input.PickValueInArray(special);
    case 1: return static_cast<double>(input.ConsumeIntegral<int64_t>()) / 10;  // the one-decimal figures
    case 2: return static_cast<double>(input.ConsumeIntegralInRange<int64_t>(-100000, 100000)) / 10;
    default: return std::bit_cast<double>(input.ConsumeIntegral<uint64_t>());
  }
}

Json anyValue(FuzzedDataProvider& input, int depth) {
  const int kinds = depth < 6 ? 7 : 5;
  switch (input.ConsumeIntegralInRange(0, kinds)) {
    case 0: return nullptr;
    case 1: return input.ConsumeBool();
    case 2: return input.ConsumeIntegral<int64_t>();
    case 3: return input.ConsumeIntegral<uint64_t>();
    case 4: return anyDouble(input);
    case 5: return input.ConsumeRandomLengthString(64);
    case 6: {
      Json list = Json::array();
      for (int n = input.ConsumeIntegralInRange(0, 6); n > 0; --n) list.push_back(anyValue(input, depth + 1));
      return list;
    }
    default: {
      Json record = Json::object();
      for (int n = input.ConsumeIntegralInRange(0, 6); n > 0; --n) {
        const std::string key = input.ConsumeRandomLengthString(16);
        record[key] = anyValue(input, depth + 1);
      }
      return record;
    }
  }
}

// What a reader makes of value's wire form. Keys that read back alike keep
// the place of the first and the value of the last, in the order written.
Json readBack(const Json& value) {
  if (value.is_string()) return readBack(value.get<std::string>());
  if (value.is_array()) {
    Json list = Json::array();
    for (const auto& item : value) list.push_back(readBack(item));
    return list;
  }
  if (value.is_object()) {
    Json record = Json::object();
    for (const auto& [key, item] : value.items()) record[readBack(key)] = readBack(item);
    return record;
  }
  return value;
}

// Whether every number in value has a JSON form (a key given twice keeps only its last value).
bool finite(const Json& value) {
  if (value.is_number_float()) return std::isfinite(value.get<double>());
  if (!value.is_structured()) return true;
  for (const auto& item : value) {
    if (!finite(item)) return false;
  }
  return true;
}

bool same(const Json& got, const Json& expected) {
  switch (expected.type()) {
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return got.is_number_integer() && got == expected;
    case Json::value_t::number_float:
      return got.is_number() && got.get<double>() == expected.get<double>();
    case Json::value_t::array:
      if (!got.is_array() || got.size() != expected.size()) return false;
      for (size_t i = 0; i < got.size(); ++i) {
        if (!same(got[i], expected[i])) return false;
      }
      return true;
    case Json::value_t::object: {
      if (!got.is_object() || got.size() != expected.size()) return false;
      auto g = got.items().begin();
      for (const auto& [key, value] : expected.items()) {
        if (g.key() != key || !same(g.value(), value)) return false;
        ++g;
      }
      return true;
    }
    default:
      return got == expected;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const Json value = anyValue(input, 0);
  const auto wire = encodeJSON(value);
  if (!finite(value)) {
    check(!wire);
    return 0;
  }
  check(wire.has_value());
  for (const char c : *wire) {
    const auto byte = static_cast<unsigned char>(c);
    check(byte >= 0x20 && c != '<' && c != '>' && c != '&');
  }
  check(wire->find("\xE2\x80\xA8") == std::string::npos && wire->find("\xE2\x80\xA9") == std::string::npos);
  const Json parsed = Json::parse(*wire, nullptr, false);
  check(!parsed.is_discarded());
  check(same(parsed, readBack(value)));
  return 0;
}
