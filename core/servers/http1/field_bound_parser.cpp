/*
 * Gives an oversized header field an error code of its own, in a category apart from Beast's, so
 * that callers can tell it from other parse errors, and words the text that names such a field.
 */
#include "core/servers/http1/field_bound_parser.h"

#include <string>

namespace corvanite {

namespace {

class HeaderFieldCategory final : public boost::system::error_category {
 public:
  const char* name() const noexcept override { return "corvanite.http1.field"; }
  std::string message(int) const override { return "a header field is larger than 64 KiB"; }
};

// Categories without an id compare by address, so one shared instance is what makes
// is_header_field_too_large work.
const HeaderFieldCategory& header_field_category() {
  static const HeaderFieldCategory category;
  return category;
}

}  // namespace

boost::system::error_code header_field_too_large() { return {1, header_field_category()}; }

std::string answer_field_too_large_text(std::string_view name) {
  constexpr std::size_t kNamedBytes = 64;
  std::string named(name.substr(0, kNamedBytes));
  if (name.size() > kNamedBytes) named += "...";
  return "The answer's header '" + named + "' is larger than 64 KiB, more than an HTTP/1.1 head can carry";
}

bool is_header_field_too_large(const boost::system::error_code& ec) {
  return ec.category() == header_field_category();
}

}  // namespace corvanite
