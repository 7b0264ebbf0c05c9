#include "core/proxy/store/capturing_body.h"

#include <algorithm>
#include <utility>

namespace corvanite {

CapturingBody::CapturingBody(std::size_t limit, Completion completion)
    : limit_(limit), completion_(std::move(completion)) {}

CapturingBody::CapturingBody(CapturingBody&& other) noexcept
    : limit_(other.limit_),
      kept_(std::move(other.kept_)),
      total_(other.total_),
      inner_ended_(other.inner_ended_),
      completion_(std::exchange(other.completion_, nullptr)) {}

CapturingBody::~CapturingBody() {
  if (completed()) return;
  if (inner_ended_) complete(std::nullopt);
  else complete(std::string(kBodyClosedEarlyText));
}

void CapturingBody::data(std::string_view frame) {
  if (completed()) return;
  total_ += frame.size();
  if (kept_.size() < limit_) kept_.append(frame.substr(0, std::min(frame.size(), limit_ - kept_.size())));
}

void CapturingBody::end() {
  if (!completed()) complete(std::nullopt);
}

void CapturingBody::fail(std::string error_text) {
  if (!completed()) complete(std::move(error_text));
}

void CapturingBody::complete(std::optional<std::string> error) {
  auto completion = std::exchange(completion_, nullptr);
  completion(CapturedBody{std::move(kept_), std::move(error), total_});
}

}  // namespace corvanite
