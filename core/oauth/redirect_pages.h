#pragma once
// The small HTML pages the sign-in's listener answers the browser with, and the one-piece
// HTTP/1.1 answer around them. Every answer closes the connection and is never cached.

#include <string>
#include <string_view>

namespace corvanite {

//! "Signed in" (210 bytes).
std::string_view signed_in_page();

//! The implicit grant's relay page (346 bytes): its script moves the address's fragment
//! into the query and loads the same path again.
std::string_view fragment_relay_page();

//! "Sign-in failed" with `message` escaped as element text (quotes stay as they are).
std::string oauth_failure_page(std::string_view message);

//! The whole answer: status line ("200 OK", "400 Bad Request", "404 Not Found"), content
//! type, `Content-Length` in bytes, `Connection: close`, `Cache-Control: no-store`, body.
std::string redirect_answer_text(std::string_view status, std::string_view body);

}  // namespace corvanite
