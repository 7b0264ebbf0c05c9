/*
 * Builds the security headers for one page answer. When the body is HTML, its inline scripts are
 * hashed and the hashes join script-src, which is what lets a browser run them under this policy.
 * Nothing is cached and the hashes cover exact bytes, so the body passed in must be the body sent.
 */
#include "desktop/shell/page_policy.h"

#include <algorithm>
#include <cctype>

#include "core/util/base64.h"
#include "core/util/crypto.h"
#include "core/util/text.h"

namespace corvanite::desktop {

namespace {

std::string sha256_base64(std::string_view bytes) {
  return base64_encode(digest_bytes(DigestAlgorithm::Sha256, bytes));
}

//! True when the attribute text of a tag names `src`.
bool has_src_attribute(std::string_view attributes) {
  const std::string text = ascii_lower(attributes);
  for (std::size_t at = text.find("src"); at != std::string::npos; at = text.find("src", at + 3)) {
    // The name must follow whitespace or start the text, and an equals sign must come after it: in
    // ` data-src=x` the '-' rules the match out, while ` SRC = x` counts.
    const bool starts = at == 0 || std::isspace(static_cast<unsigned char>(text[at - 1]));
    std::size_t after = at + 3;
    while (after < text.size() && std::isspace(static_cast<unsigned char>(text[after]))) ++after;
    if (starts && after < text.size() && text[after] == '=') return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> inline_script_hashes(std::string_view html) {
  std::vector<std::string> hashes;
  // Tags are found in the lowered copy but cut from the original, because a hash of lowered text
  // would not match the script. This relies on lowering keeping every offset.
  const std::string folded = ascii_lower(html);
  std::size_t at = 0;
  while ((at = folded.find("<script", at)) != std::string::npos) {
    const std::size_t tag_end = folded.find('>', at);
    if (tag_end == std::string::npos) break;
    const std::size_t close = folded.find("</script", tag_end);
    if (close == std::string::npos) break;
    // For `<script>a()</script>`, at is 0, tag_end 7 and close 11: the attribute text is empty and
    // the hashed text is the 3 bytes from offset 8, `a()`.
    if (!has_src_attribute(html.substr(at + 7, tag_end - at - 7))) {
      hashes.push_back("'sha256-" + sha256_base64(html.substr(tag_end + 1, close - tag_end - 1)) + "'");
    }
    at = close + 8;
  }
  return hashes;
}

std::string content_security_policy(std::span<const std::uint8_t> body, std::string_view content_type,
                                    std::string_view extra_connect_sources) {
  std::string script_src = "script-src 'self'";
  // A prefix test, so a type with parameters such as `text/html; charset=utf-8` counts too.
  if (content_type.starts_with("text/html")) {
    const std::string_view html(reinterpret_cast<const char*>(body.data()), body.size());
    for (const auto& hash : inline_script_hashes(html)) script_src += " " + hash;
  }
  std::string connect_src = "connect-src 'self'";
  if (!extra_connect_sources.empty()) connect_src += " " + std::string(extra_connect_sources);
  // Styles may be inline: the interface's libraries set element styles and add style
  // sheets at run time, and styles run no code.
  return "default-src 'self'; " + script_src + "; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; " +
         "font-src 'self' data:; " + connect_src + "; object-src 'none'; base-uri 'none'; form-action 'none'; " +
         "frame-ancestors 'none'";
}

std::vector<std::pair<std::string, std::string>> page_security_headers(std::span<const std::uint8_t> body,
                                                                       std::string_view content_type,
                                                                       std::string_view extra_connect_sources) {
  return {{"Content-Security-Policy", content_security_policy(body, content_type, extra_connect_sources)},
          {"X-Frame-Options", "DENY"},
          {"X-Content-Type-Options", "nosniff"},
          {"Referrer-Policy", "no-referrer"}};
}

}  // namespace corvanite::desktop
