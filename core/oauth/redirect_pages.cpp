/*
 * Builds the pages shown in the browser and the HTTP text that carries them; the two fixed pages
 * are views of constants, while the failure page is assembled for each message.
 */
#include "core/oauth/redirect_pages.h"

#include <fmt/core.h>

#include "core/util/html_escape.h"

namespace corvanite {

namespace {

constexpr std::string_view kPageHead =
    "<!doctype html><meta charset=utf-8><title>Corvanite</title><body style=\"font-family:system-ui;padding:40px\">";

constexpr std::string_view kSignedIn =
    "<!doctype html><meta charset=utf-8><title>Corvanite</title><body style=\"font-family:system-ui;padding:40px\">"
    "<h2>Signed in</h2><p>Corvanite received the authorization response. You can close this tab.</p></body>";

// slice(1) drops the "#", so /cb#access_token=x is loaded again as /cb?access_token=x. Without a
// fragment the script only shows a text and does not reload, which keeps it from looping.
constexpr std::string_view kFragmentRelay =
    "<!doctype html><meta charset=utf-8><title>Corvanite</title><body style=\"font-family:system-ui;padding:40px\">"
    "<p id=m>Completing sign-in\u2026</p><script>var h=location.hash.slice(1);if(h){location.replace(location."
    "pathname+'?'+h)}else{document.getElementById('m').textContent='No token in the redirect. Close this tab and "
    "try again.'}</script></body>";

}  // namespace

std::string_view signed_in_page() { return kSignedIn; }

std::string_view fragment_relay_page() { return kFragmentRelay; }

std::string oauth_failure_page(std::string_view message) {
  std::string page(kPageHead);
  page += "<h2>Sign-in failed</h2><p>";
  // The message can hold text taken from the redirect, such as its error_description, so it must
  // not reach the page as markup.
  append_escaped_html(page, message, HtmlEscapeScope::TextOnly);
  page += "</p></body>";
  return page;
}

std::string redirect_answer_text(std::string_view status, std::string_view body) {
  // The body is an argument and not part of the format, so braces in its script are left alone.
  return fmt::format(
      "HTTP/1.1 {}\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: {}\r\nConnection: close\r\n"
      "Cache-Control: no-store\r\n\r\n{}",
      status, body.size(), body);
}

}  // namespace corvanite
