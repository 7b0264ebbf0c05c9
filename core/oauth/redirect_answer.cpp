/*
 * Turns one raw HTTP request head into the page to send back, and judges the pairs of a redirect
 * that ended the wait. answer_redirect_request sets `finished` only when the path matches and the
 * query holds at least one pair; on the other paths the caller goes on listening. redirect_failure
 * then runs on those pairs, before a token or code is taken from them.
 */
#include "core/oauth/redirect_answer.h"

#include <fmt/core.h>

#include "core/oauth/redirect_pages.h"
#include "core/url/url.h"
#include "core/util/utf8.h"

namespace corvanite {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

//! The second word of the request line, or "/" when it has fewer than two.
std::string request_target(std::string_view head) {
  // `line` views this local copy, so the word found is returned as a new string. "GET /cb?code=a
  // HTTP/1.1" gives "/cb?code=a".
  const std::string text = utf8_lossy(head);
  std::string_view line(text);
  line = line.substr(0, line.find('\n'));
  std::size_t word = 0;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_space(line[i])) ++i;
    if (i == line.size()) break;
    const std::size_t start = i;
    while (i < line.size() && !is_space(line[i])) ++i;
    if (++word == 2) return std::string(line.substr(start, i - start));
  }
  return "/";
}

RedirectAnswer keep_waiting(std::string status, std::string body) { return {std::move(status), std::move(body), {}}; }

}  // namespace

RedirectAnswer answer_redirect_request(std::string_view head, std::string_view callback_path, bool implicit) {
  auto parsed = url::parse_url("http://localhost" + request_target(head));
  if (!parsed) return keep_waiting("400 Bad Request", oauth_failure_page("Malformed request"));
  if (parsed->pathname() != callback_path) {
    return keep_waiting("404 Not Found", oauth_failure_page("Not the Corvanite redirect URI"));
  }
  RedirectQuery query = parse_redirect_query(parsed->query.value_or(""));
  if (query.empty()) {
    // Browsers do not send the fragment, so an implicit redirect first arrives without a query;
    // the relay page loads the path again with the pairs in it.
    if (implicit) return keep_waiting("200 OK", std::string(fragment_relay_page()));
    return keep_waiting("400 Bad Request", oauth_failure_page("The redirect has no ?code= parameter."));
  }
  if (auto error = find_query_value(query, "error")) {
    const std::string description = find_query_value(query, "error_description").value_or("");
    return {"200 OK", oauth_failure_page(*error + ": " + description), std::move(query)};
  }
  return {"200 OK", std::string(signed_in_page()), std::move(query)};
}

std::optional<CoreError> redirect_failure(const RedirectQuery& query, std::string_view state) {
  if (auto error = find_query_value(query, "error")) {
    return CoreError{CoreErrorKind::AuthError,
                     fmt::format("The authorization server returned '{}' {}", *error,
                                 find_query_value(query, "error_description").value_or(""))};
  }
  // Compared as optionals, so a missing `state` differs even from an empty expected one.
  if (find_query_value(query, "state") != std::optional<std::string>(state)) {
    return CoreError{CoreErrorKind::AuthError, std::string(kStateMismatchMessage)};
  }
  return std::nullopt;
}

}  // namespace corvanite
