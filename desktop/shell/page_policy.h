#pragma once
// The security headers of the app's page answers, the same in the window and in a
// browser: a strict content security policy (the app's own files only, inline scripts
// only by the hash of their exact text, no plugins, no framing, no base or form
// targets) and X-Frame-Options: DENY for engines that predate frame-ancestors.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanite::desktop {

//! "'sha256-<base64>'" of every inline <script> of an HTML page (one without `src`), in
//! page order.
std::vector<std::string> inline_script_hashes(std::string_view html);

//! The policy for an answer whose bytes are `body` (hashes are taken when it is HTML).
//! `extra_connect_sources` is added to connect-src (the headless bridge's WebSocket
//! addresses); the window needs none.
std::string content_security_policy(std::span<const std::uint8_t> body, std::string_view content_type,
                                    std::string_view extra_connect_sources = {});

//! Every header a page answer carries besides its content type.
std::vector<std::pair<std::string, std::string>> page_security_headers(std::span<const std::uint8_t> body,
                                                                       std::string_view content_type,
                                                                       std::string_view extra_connect_sources = {});

}  // namespace corvanite::desktop
