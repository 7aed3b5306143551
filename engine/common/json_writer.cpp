/*
 * Turns doubles, strings and nested containers into JSON text. format_double finds the digits
 * first and then chooses between plain and exponent layout. In JsonWriter every opening bracket,
 * key and value passes through separate(), which decides on a comma from a stack with one flag per
 * open container. Begin and end calls must pair up, because closing pops that stack unchecked.
 */
#include "common/json_writer.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quarnix {
namespace {

// Shortest significant digits that read back to `value` (positive, finite,
// non-zero) and the decimal exponent of the first digit. Correctly rounded
// printf output at increasing precision gives the closest shortest string.
void shortest_digits(double value, std::string& digits, int& exponent) {
  char buf[40];
  // Precision counts the digits after the first, so 16 means 17 significant digits, enough for any
  // double to read back exactly. 0.5 stops at once with "5e-01", while 0.1 + 0.2 needs the last
  // round.
  for (int precision = 0; precision <= 16; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*e", precision, value);
    if (std::strtod(buf, nullptr) == value || precision == 16) break;
  }
  // buf is "d.ddde±xx" or "de±xx"
  digits.clear();
  const char* p = buf;
  for (; *p && *p != 'e'; ++p) {
    if (*p != '.') digits.push_back(*p);
  }
  exponent = std::atoi(p + 1);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
}

}  // namespace

std::string format_double(double value) {
  if (!std::isfinite(value)) return "null";
  std::string out;
  // The sign bit is tested instead of value < 0 so that negative zero keeps its sign and gives
  // "-0.0".
  if (std::signbit(value)) {
    out.push_back('-');
    value = -value;
  }
  if (value == 0.0) {
    out += "0.0";
    return out;
  }
  std::string digits;
  int exponent = 0;
  shortest_digits(value, digits, exponent);
  const int length = static_cast<int>(digits.size());
  const int point = exponent + 1;  // digits before the decimal point
  const int k = point - length;    // value = digits * 10^k
  // 100.0 has digits "1" and exponent 2, so point is 3 and k is 2: two zeros are appended. 1e16
  // has point 17 and falls through to the exponent form.
  if (k >= 0 && point <= 16) {
    out += digits;
    out.append(static_cast<size_t>(k), '0');
    out += ".0";
  } else if (point > 0 && point <= 16) {
    out.append(digits, 0, static_cast<size_t>(point));
    out.push_back('.');
    out.append(digits, static_cast<size_t>(point), std::string::npos);
  } else if (point > -5 && point <= 0) {
    // 1.25e-5 has digits "125" and point -4, so four zeros follow the "0.". 1e-6 has point -5 and
    // takes the exponent form.
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out += digits;
  } else {
    out.push_back(digits[0]);
    if (length > 1) {
      out.push_back('.');
      out.append(digits, 1, std::string::npos);
    }
    out.push_back('e');
    out += std::to_string(point - 1);
  }
  return out;
}

void append_json_string(std::string& out, std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (char c : text) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass for control
    // characters; the unsigned copy keeps them unescaped.
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (u < 0x20) {
          out += "\\u00";
          out.push_back(kHex[u >> 4]);
          out.push_back(kHex[u & 15]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

std::string json_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_json_string(out, text);
  return out;
}

std::string error_envelope(std::string_view message) {
  std::string out = "{\"error\": ";
  append_json_string(out, message);
  out.push_back('}');
  return out;
}

// A value right after its key takes no comma and leaves the container's flag alone, since key()
// has already cleared it. At the top level the stack is empty, so nothing is written.
void JsonWriter::separate() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) out_.push_back(',');
    first_.back() = false;
  }
}

JsonWriter& JsonWriter::begin_object() {
  separate();
  out_.push_back('{');
  first_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::end_object() {
  out_.push_back('}');
  first_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::begin_array() {
  separate();
  out_.push_back('[');
  first_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::end_array() {
  out_.push_back(']');
  first_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  separate();
  append_json_string(out_, name);
  out_.push_back(':');
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::string(std::string_view text) {
  separate();
  append_json_string(out_, text);
  return *this;
}

JsonWriter& JsonWriter::null() {
  separate();
  out_ += "null";
  return *this;
}

JsonWriter& JsonWriter::boolean(bool value) {
  separate();
  out_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::integer(int64_t value) {
  separate();
  out_ += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::uinteger(uint64_t value) {
  separate();
  out_ += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::number(double value) {
  separate();
  out_ += format_double(value);
  return *this;
}

JsonWriter& JsonWriter::raw(std::string_view json) {
  separate();
  out_ += json;
  return *this;
}

}  // namespace quarnix
