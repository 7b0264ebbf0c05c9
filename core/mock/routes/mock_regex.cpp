#include "core/mock/routes/mock_regex.h"

#include <re2/re2.h>

namespace corvanite {

std::expected<MockRegex, std::string> compile_mock_regex(std::string_view pattern) {
  re2::RE2::Options options;
  options.set_encoding(re2::RE2::Options::EncodingUTF8);
  options.set_log_errors(false);
  options.set_max_mem(kMockRegexMemoryBytes);
  auto regex = std::make_shared<const re2::RE2>(re2::StringPiece(pattern.data(), pattern.size()), options);
  if (!regex->ok()) return std::unexpected(regex->error());
  return regex;
}

bool mock_regex_finds(const re2::RE2& regex, std::string_view text) {
  return re2::RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), regex);
}

}  // namespace corvanite
