/*
 * Builds each failure text with one fmt::format call and returns it as a new string; names and
 * expectations go in exactly as given, with nothing escaped or checked.
 */
#include "core/reader/messages.h"

#include <fmt/core.h>

namespace corvanite::reader::msg {

std::string invalid_type(const Value& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", kind_text(value), expected);
}

// `unexpected` gets no quoting here, so the caller supplies any backticks, as in "integer `300`".
std::string invalid_value(std::string_view unexpected, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", unexpected, expected);
}

std::string invalid_length(std::size_t n, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", n, expected);
}

std::string missing_field(std::string_view name) { return fmt::format("missing field `{}`", name); }

std::string duplicate_field(std::string_view name) { return fmt::format("duplicate field `{}`", name); }

std::string unknown_variant(std::string_view name, std::span<const std::string_view> variants) {
  // The wording of the expectation depends on how many variants there are; only the list differs,
  // the sentence around it stays the same.
  std::string list;
  switch (variants.size()) {
    case 0: list = "there are no variants"; break;
    case 1: list = fmt::format("`{}`", variants[0]); break;
    case 2: list = fmt::format("`{}` or `{}`", variants[0], variants[1]); break;
    default:
      // Three or more names: a, b, c give "one of `a`, `b`, `c`", in the order of the span.
      list = "one of ";
      for (std::size_t i = 0; i < variants.size(); ++i) {
        if (i > 0) list += ", ";
        list += fmt::format("`{}`", variants[i]);
      }
  }
  return fmt::format("unknown variant `{}`, expected {}", name, list);
}

std::string expected_table_found(std::string_view kind) { return fmt::format("expected table, found {}", kind); }

std::string struct_named(std::string_view name) { return fmt::format("struct {}", name); }

std::string struct_with_elements(std::string_view name, std::size_t n) {
  return fmt::format("struct {} with {} elements", name, n);
}

std::string elements_in_sequence(std::size_t n) {
  // Only 1 takes the singular; 0 gives "0 elements in sequence".
  return n == 1 ? std::string("1 element in sequence") : fmt::format("{} elements in sequence", n);
}

}  // namespace corvanite::reader::msg
