#include "core/chaos/injected_error.h"

#include <fmt/format.h>

#include "core/http/status_reason.h"
#include "core/reader/json_writer.h"

namespace corvanite {

std::string_view injected_error_reason(std::uint16_t status) {
  if (status < 100 || status > 999) return "Error";
  const std::string_view reason = canonical_reason(status);
  return reason.empty() ? std::string_view("Error") : reason;
}

std::string injected_error_body(std::uint16_t status) {
  const std::string_view reason = injected_error_reason(status);
  reader::JsonWriter w(reader::DoubleForm::Decimal, 160);
  w.begin_object();
  w.key("error");
  w.text(reason);
  w.key("status");
  w.unsigned_number(status);
  w.key("chaos");
  w.boolean(true);
  w.key("message");
  w.text(fmt::format("Injected by Corvanite Chaos Mode ({} {})", status, reason));
  w.end_object();
  return w.take();
}

std::vector<ChaosHeaderPair> injected_error_headers(std::uint16_t status) {
  std::vector<ChaosHeaderPair> headers{{"Content-Type", "application/json"}};
  if (status == 429) headers.emplace_back("Retry-After", "1");
  if (status == 503) headers.emplace_back("Retry-After", "5");
  return headers;
}

}  // namespace corvanite
