/*
 * Turns request headers into the position of a saved response, and matches text against a
 * response's name or status label. pick_response_by_header tries its headers in a fixed order and
 * returns at the first hit, so an id beats a name and a name beats a code. Its name step is
 * find_mock_response_by_name, which builds labels through http_status_label. No state is kept, and
 * an index is valid only for the span it was found in.
 */
#include "core/mock/routes/response_choice.h"

#include <fmt/core.h>

#include "core/http/status_reason.h"
#include "core/util/text.h"
#include "core/util/whole_number.h"

namespace corvanite {

namespace {

//! The value of the first header row of that name, ignoring ASCII case.
std::optional<std::string_view> first_header_value(std::span<const KeyValueRow> headers, std::string_view name) {
  for (const auto& row : headers) {
    if (equal_ignoring_ascii_case(row.key, name)) return std::string_view(row.value);
  }
  return std::nullopt;
}

}  // namespace

std::optional<MockHeaderChoice> pick_response_by_header(std::span<const MockResponse> responses,
                                                        std::span<const KeyValueRow> headers) {
  if (const auto id = first_header_value(headers, "x-mock-response-id")) {
    const std::string_view wanted = trim_unicode_whitespace(*id);
    // Without this test a blank header would select the first response whose own id is empty.
    if (!wanted.empty()) {
      for (std::size_t i = 0; i < responses.size(); ++i) {
        // Ids must match exactly, letter case included, unlike names.
        if (responses[i].id == wanted) return MockHeaderChoice{i, MockHeaderChoiceKind::ByName};
      }
    }
  }
  if (const auto name = first_header_value(headers, "x-mock-response-name")) {
    if (const auto index = find_mock_response_by_name(responses, *name)) {
      return MockHeaderChoice{*index, MockHeaderChoiceKind::ByName};
    }
  }
  if (const auto code = first_header_value(headers, "x-mock-response-code")) {
    const auto status = parse_whole_u64(trim_unicode_whitespace(*code));
    if (status && *status <= 65535) {
      for (std::size_t i = 0; i < responses.size(); ++i) {
        if (responses[i].status == *status) return MockHeaderChoice{i, MockHeaderChoiceKind::ByCode};
      }
    }
  }
  return std::nullopt;
}

std::optional<std::size_t> find_mock_response_by_name(std::span<const MockResponse> responses, std::string_view name) {
  const std::string_view wanted = trim_unicode_whitespace(name);
  if (wanted.empty()) return std::nullopt;
  for (std::size_t i = 0; i < responses.size(); ++i) {
    const std::string_view own = trim_unicode_whitespace(responses[i].name);
    // The label counts only for a response with a blank name: one named "Missing" with status 404
    // is not found by "404 Not Found".
    const bool found = own.empty() ? equal_ignoring_ascii_case(http_status_label(responses[i].status), wanted)
                                   : equal_ignoring_ascii_case(own, wanted);
    if (found) return i;
  }
  return std::nullopt;
}

std::string http_status_label(std::uint16_t status) {
  std::string_view phrase;
  // The registered phrase has a hyphen after "Non"; this label, which name lookups compare
  // against, has a space.
  if (status == 203) {
    phrase = "Non Authoritative Information";
  } else if (status >= 100 && status <= 999) {
    phrase = canonical_reason(status);
  }
  if (phrase.empty()) return fmt::format("{}", status);
  return fmt::format("{} {}", status, phrase);
}

}  // namespace corvanite
