#pragma once
// The cookie jar: RFC 6265 storage and selection. Not thread-safe; `CookieStore` puts it
// behind its mutex. Cookies keep the order in which they first entered the jar.

#include <cstddef>
#include <string_view>
#include <vector>

#include "core/http/cookies/cookie.h"
#include "core/url/url.h"

namespace corvanite {

//! True when `domain` (lower case, no leading dot) is a public suffix such as "com" or
//! "co.uk"; a cookie may not claim such a domain for itself.
bool is_public_suffix(std::string_view domain);

//! RFC 6265 domain-match: identical, or `host` ends with "." + `domain` and is no IP address.
bool cookie_domain_matches(std::string_view host, std::string_view domain);
//! RFC 6265 path-match.
bool cookie_path_matches(std::string_view request_path, std::string_view cookie_path);
//! The directory of the URL's path ("/a/b" gives "/a"; "/a" and "" give "/").
std::string default_cookie_path(std::string_view request_path);

//! Browsers' limits, which keep one site from filling the jar or building a `Cookie`
//! header no server (and no HTTP/1 writer) takes:
//! name and value together at most 4096 bytes (a larger cookie is refused) ...
inline constexpr std::size_t kMaxCookieNameValueBytes = 4096;
//! ... at most 180 cookies per domain, and 3000 in the jar (the oldest go first) ...
inline constexpr std::size_t kMaxCookiesPerDomain = 180;
inline constexpr std::size_t kMaxCookiesInJar = 3000;
//! ... and the cookies the jar sends in one `Cookie` header stop at 32 KiB (the most
//! specific paths and the oldest cookies come first and are the ones kept).
inline constexpr std::size_t kMaxJarCookieHeaderBytes = 32 * 1024;

class CookieJar {
 public:
  //! Stores a cookie received from `url`. False when the jar refuses it (domain not
  //! matching the host, a public-suffix domain, HttpOnly from a non-HTTP URL, name and
  //! value over 4096 bytes). An already expired cookie removes the stored one of the
  //! same name, domain and path. Storing past the per-domain or jar limit drops the
  //! oldest cookies of that domain, or of the jar.
  bool store(const SetCookieAttributes& cookie, const url::Url& url, CookieTime now);
  //! Adds a cookie read back from the saved file, replacing one with the same key; the
  //! same size and count limits apply. False when the cookie is refused.
  bool restore(StoredCookie cookie);
  //! The cookies to send to `url`: longer paths first, then older first.
  std::vector<const StoredCookie*> select(const url::Url& url, CookieTime now) const;
  //! Every stored cookie, expired ones included, in storage order.
  const std::vector<StoredCookie>& cookies() const { return cookies_; }
  void clear() { cookies_.clear(); }

 private:
  void put(StoredCookie cookie);

  std::vector<StoredCookie> cookies_;
  std::uint64_t next_order_ = 0;
};

}  // namespace corvanite
