#include "core/reader/json_writer.h"

#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

#include "core/util/utf8.h"

namespace corvanite::reader {

void JsonWriter::unsigned_number(std::uint64_t value) {
  separate();
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out_.append(buffer, end);
  needs_comma_ = true;
}

void JsonWriter::signed_number(std::int64_t value) {
  separate();
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out_.append(buffer, end);
  needs_comma_ = true;
}

void JsonWriter::number(double value) {
  separate();
  needs_comma_ = true;
  if (!std::isfinite(value)) {
    out_ += "null";
    return;
  }
  char buffer[64];
  // Decimal is byte-for-byte what the document writer (nlohmann's dump) gives for the
  // same double, so both writers of a record agree.
  char* end = doubles_ == DoubleForm::Shortest ? std::to_chars(buffer, buffer + sizeof buffer, value).ptr
                                                : nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, value);
  out_.append(buffer, end);
}

void JsonWriter::escaped(std::string_view value) {
  static constexpr char kHex[] = "0123456789abcdef";
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  out_ += '"';
  std::size_t i = 0;
  const std::size_t n = value.size();
  while (i < n) {
    // The run of bytes that are written as they are, appended at once.
    std::size_t run = i;
    while (run < n) {
      const auto byte = static_cast<unsigned char>(value[run]);
      if (byte < 0x20 || byte == '"' || byte == '\\' || byte >= 0x80) break;
      ++run;
    }
    out_.append(value.data() + i, run - i);
    i = run;
    if (i == n) break;
    const auto byte = static_cast<unsigned char>(value[i]);
    if (byte >= 0x80) {
      const Utf8Step step = utf8_step(value, i);
      if (step.valid) out_.append(value.data() + i, step.length);
      else out_ += kReplacement;
      i += step.length;
      continue;
    }
    switch (byte) {
      case '"': out_ += "\\\""; break;
      case '\\': out_ += "\\\\"; break;
      case '\b': out_ += "\\b"; break;
      case '\f': out_ += "\\f"; break;
      case '\n': out_ += "\\n"; break;
      case '\r': out_ += "\\r"; break;
      case '\t': out_ += "\\t"; break;
      default:
        out_ += "\\u00";
        out_ += kHex[byte >> 4];
        out_ += kHex[byte & 0x0f];
    }
    ++i;
  }
  out_ += '"';
}

}  // namespace corvanite::reader
