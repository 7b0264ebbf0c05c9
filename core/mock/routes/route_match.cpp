#include "core/mock/routes/route_match.h"

#include <re2/re2.h>

#include "core/url/host.h"
#include "core/util/text.h"
#include "core/util/utf8.h"

namespace corvanite {

namespace {

//! Path variables of one match live on the stack up to this many; more take the heap.
constexpr std::size_t kInlineCaptures = 16;

}  // namespace

namespace {

//! mock_method_accepts for a route method already trimmed.
bool trimmed_method_accepts(std::string_view method, std::string_view request_method) {
  if (method == "*" || equal_ignoring_ascii_case(method, "ANY")) return true;
  if (equal_ignoring_ascii_case(method, request_method)) return true;
  return equal_ignoring_ascii_case(request_method, "HEAD") && equal_ignoring_ascii_case(method, "GET");
}

}  // namespace

bool mock_method_accepts(std::string_view route_method, std::string_view request_method) {
  return trimmed_method_accepts(trim_unicode_whitespace(route_method), request_method);
}

std::optional<MockPathParameters> match_mock_route(const CompiledMockRoute& route, std::string_view method,
                                                   std::string_view path) {
  if (path.empty()) path = "/";
  // Most routes of a large server fail here, without a search of their pattern.
  if (!path.starts_with(route.literal_prefix)) return std::nullopt;
  if (!trimmed_method_accepts(route.method, method)) return std::nullopt;
  if (const auto& exact = route.exact_path) {
    const bool taken = path.size() == exact->size() ||
                       (path.size() == exact->size() + 1 && path.back() == '/');
    if (!taken || !path.starts_with(*exact)) return std::nullopt;
    return MockPathParameters{};
  }
  const re2::RE2& pattern = *route.path_pattern;
  // Group 0 is the whole match; group i + 1 is the variable at position i.
  const std::size_t groups = route.variable_names.size() + 1;
  re2::StringPiece inline_captures[kInlineCaptures];
  std::vector<re2::StringPiece> heap_captures;
  re2::StringPiece* captures = inline_captures;
  if (groups > kInlineCaptures) {
    heap_captures.resize(groups);
    captures = heap_captures.data();
  }
  const re2::StringPiece text(path.data(), path.size());
  if (!pattern.Match(text, 0, text.size(), re2::RE2::UNANCHORED, captures, static_cast<int>(groups))) {
    return std::nullopt;
  }
  MockPathParameters parameters;
  parameters.reserve(route.variable_names.size());
  for (std::size_t i = 0; i < route.variable_names.size(); ++i) {
    const re2::StringPiece& captured = captures[i + 1];
    if (captured.data() == nullptr) continue;  // the group took no part in the match
    parameters.emplace_back(route.variable_names[i],
                            utf8_lossy(url::percent_decode(std::string_view(captured.data(), captured.size()))));
  }
  return parameters;
}

bool mock_route_beats(const CompiledMockRoute& candidate, const CompiledMockRoute& held) {
  if (candidate.literal_segments != held.literal_segments) return candidate.literal_segments > held.literal_segments;
  if (candidate.catch_all != held.catch_all) return !candidate.catch_all;
  if (candidate.wildcard_segments != held.wildcard_segments) {
    return candidate.wildcard_segments < held.wildcard_segments;
  }
  return candidate.variable_names.size() < held.variable_names.size();
}

}  // namespace corvanite
