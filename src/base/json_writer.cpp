#include "base/json_writer.h"

#include <charconv>
#include <cmath>

namespace {

void appendHex4(std::string& out, unsigned value) {
  static const char digits[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += digits[(value >> shift) & 0xF];
}

// Length of the valid UTF-8 sequence starting at text[i], or 0 if invalid.
size_t utf8Length(const std::string& text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  size_t length = 0;
  unsigned min = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    min = 0x10000;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  unsigned code = lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

void appendString(std::string& out, const std::string& text) {
  out += '"';
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '<':
        case '>':
        case '&': appendHex4(out, c); break;
        default:
          if (c < 0x20) {
            appendHex4(out, c);
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    const size_t length = utf8Length(text, i);
    if (length == 0) {
      out += "\xEF\xBF\xBD";  // invalid byte: U+FFFD
      ++i;
    } else if (length == 3 && text.compare(i, 3, "\xE2\x80\xA8") == 0) {
      out += "\\u2028";
      i += 3;
    } else if (length == 3 && text.compare(i, 3, "\xE2\x80\xA9") == 0) {
      out += "\\u2029";
      i += 3;
    } else {
      out.append(text, i, length);
      i += length;
    }
  }
  out += '"';
}

// Most published figures carry one decimal. When value is the double nearest
// to n/10 for a not too large n, "n/10" written out is its shortest form, and
// this is much cheaper than the general conversion.
bool appendOneDecimal(std::string& out, double value) {
  const double tenths = std::round(value * 10);
  if (!(std::fabs(tenths) < 1e14) || tenths / 10 != value) return false;
  const auto n = static_cast<int64_t>(tenths);
  if (n < 0) out += '-';
  const uint64_t magnitude = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  out += std::to_string(magnitude / 10);
  if (magnitude % 10 != 0) {
    out += '.';
    out += static_cast<char>('0' + magnitude % 10);
  }
  return true;
}

bool appendDouble(std::string& out, double value) {
  if (!std::isfinite(value)) return false;
  if (appendOneDecimal(out, value)) return true;
  char buffer[400];
  const double magnitude = std::fabs(value);
  const bool plain = magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e21);
  const auto format = plain ? std::chars_format::fixed : std::chars_format::scientific;
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format);
  std::string text(buffer, result.ptr);
  if (!plain) {
    // 1e-07 reads better as 1e-7.
    const auto e = text.find('e');
    const size_t digits = e + 2;
    while (digits + 1 < text.size() && text[digits] == '0') text.erase(digits, 1);
  }
  if (text == "-0") text = "0";
  out += text;
  return true;
}

}  // namespace

void JsonOut::separate() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!first_) text_ += ',';
  first_ = false;
}

JsonOut& JsonOut::beginObject() {
  separate();
  text_ += '{';
  first_ = true;
  return *this;
}

JsonOut& JsonOut::endObject() {
  text_ += '}';
  first_ = false;
  return *this;
}

JsonOut& JsonOut::beginArray() {
  separate();
  text_ += '[';
  first_ = true;
  return *this;
}

JsonOut& JsonOut::endArray() {
  text_ += ']';
  first_ = false;
  return *this;
}

JsonOut& JsonOut::key(const std::string& name) {
  separate();
  appendString(text_, name);
  text_ += ':';
  afterKey_ = true;
  return *this;
}

JsonOut& JsonOut::value(const std::string& text) {
  separate();
  appendString(text_, text);
  return *this;
}

JsonOut& JsonOut::value(double number) {
  separate();
  if (!appendDouble(text_, number)) ok_ = false;
  return *this;
}

JsonOut& JsonOut::value(int64_t number) {
  separate();
  text_ += std::to_string(number);
  return *this;
}

JsonOut& JsonOut::value(bool flag) {
  separate();
  text_ += flag ? "true" : "false";
  return *this;
}

JsonOut& JsonOut::null() {
  separate();
  text_ += "null";
  return *this;
}

JsonOut& JsonOut::value(const Json& json) {
  switch (json.type()) {
    case Json::value_t::null: return null();
    case Json::value_t::boolean: return value(json.get<bool>());
    case Json::value_t::number_integer: return value(json.get<int64_t>());
    case Json::value_t::number_unsigned:
      separate();
      text_ += std::to_string(json.get<uint64_t>());
      return *this;
    case Json::value_t::number_float: return value(json.get<double>());
    case Json::value_t::string: return value(json.get_ref<const std::string&>());
    case Json::value_t::array:
      beginArray();
      for (const auto& item : json) value(item);
      return endArray();
    case Json::value_t::object:
      beginObject();
      for (const auto& [name, item] : json.items()) key(name).value(item);
      return endObject();
    default:  // binary and discarded values have no JSON form
      ok_ = false;
      return *this;
  }
}

std::optional<std::string> encodeJSON(const Json& value) {
  JsonOut out;
  out.value(value);
  if (!out.ok()) return std::nullopt;
  return out.text();
}
