#include "core/http/cookies/cookie_jar.h"

#include <algorithm>

#include <libpsl.h>

#include "core/http/request_head.h"
#include "core/util/text.h"

namespace corvanite {

namespace {

const psl_ctx_t* public_suffix_list() {
  // The newest list on the system (the publicsuffix package) when present, else the
  // copy compiled into libpsl. Loaded once, shared read-only by every thread.
  static const psl_ctx_t* const context = [] {
    const psl_ctx_t* latest = psl_latest(nullptr);
    return latest != nullptr ? latest : psl_builtin();
  }();
  return context;
}

bool is_ip_host(std::string_view host) {
  if (!host.empty() && host.front() == '[') return true;
  return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

bool is_http_scheme(const url::Url& url) { return url.scheme == "http" || url.scheme == "https"; }

bool is_secure_scheme(const url::Url& url) { return url.scheme == "https" || url.scheme == "wss"; }

//! Hosts whose traffic never leaves the machine: browsers and curl treat them as secure
//! origins although they are reached over plain http.
bool is_loopback_host(std::string_view host) {
  if (host == "localhost" || host.ends_with(".localhost") || host == "[::1]") return true;
  if (!host.starts_with("127.")) return false;
  int dots = 0;
  for (char c : host) {
    if (c == '.') ++dots;
    else if (c < '0' || c > '9') return false;
  }
  return dots == 3;
}

bool same_key(const StoredCookie& a, const StoredCookie& b) {
  return a.attributes.name == b.attributes.name && a.domain == b.domain && a.path == b.path;
}

bool too_large(const SetCookieAttributes& cookie) {
  return cookie.name.size() + cookie.value.size() > kMaxCookieNameValueBytes;
}

//! Drops the oldest cookies among those `in_scope` accepts until at most `limit` remain.
template <class Predicate>
void drop_oldest(std::vector<StoredCookie>& cookies, std::size_t limit, Predicate in_scope) {
  std::size_t count = static_cast<std::size_t>(std::count_if(cookies.begin(), cookies.end(), in_scope));
  while (count > limit) {
    auto oldest = cookies.end();
    for (auto it = cookies.begin(); it != cookies.end(); ++it) {
      if (in_scope(*it) && (oldest == cookies.end() || it->creation_order < oldest->creation_order)) oldest = it;
    }
    cookies.erase(oldest);
    --count;
  }
}

}  // namespace

bool is_public_suffix(std::string_view domain) {
  const psl_ctx_t* list = public_suffix_list();
  if (list == nullptr || domain.empty()) return false;
  const std::string text(domain);
  // The "*" rule would make every unlisted top-level name a suffix; only listed ones count.
  return psl_is_public_suffix2(list, text.c_str(), PSL_TYPE_ANY | PSL_TYPE_NO_STAR_RULE) != 0;
}

bool cookie_domain_matches(std::string_view host, std::string_view domain) {
  if (host == domain) return true;
  if (domain.empty() || is_ip_host(host) || host.size() <= domain.size()) return false;
  return host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

bool cookie_path_matches(std::string_view request_path, std::string_view cookie_path) {
  if (request_path == cookie_path) return true;
  if (!request_path.starts_with(cookie_path)) return false;
  return cookie_path.ends_with('/') || request_path[cookie_path.size()] == '/';
}

std::string default_cookie_path(std::string_view request_path) {
  if (request_path.empty() || request_path.front() != '/') return "/";
  const auto last = request_path.rfind('/');
  if (last == 0) return "/";
  return std::string(request_path.substr(0, last));
}

bool CookieJar::store(const SetCookieAttributes& cookie, const url::Url& url, CookieTime now) {
  if (!url.host || too_large(cookie)) return false;
  const std::string host = ascii_lower(*url.host);
  // An answer that came in the clear may not plant or replace a Secure cookie, which the
  // jar would later send to the https side of the same host.
  const bool secure_origin = is_secure_scheme(url) || is_loopback_host(host);
  if (cookie.secure && !secure_origin) return false;
  StoredCookie stored;
  stored.attributes = cookie;

  // Expiry: Max-Age wins over Expires; neither makes a session cookie.
  if (cookie.max_age) {
    stored.expiry = *cookie.max_age <= 0 ? CookieTime{} : now + std::chrono::seconds{*cookie.max_age};
  } else if (cookie.expires) {
    stored.expiry = *cookie.expires;
  }

  std::string domain = cookie.domain ? ascii_lower(*cookie.domain) : std::string();
  if (!domain.empty() && is_public_suffix(domain)) {
    // A server may set a cookie for its own host even when that host is a listed suffix,
    // but never for a whole suffix above it.
    if (domain != host) return false;
    domain.clear();
  }
  if (!domain.empty()) {
    if (!cookie_domain_matches(host, domain)) return false;
    stored.domain_kind = CookieDomainKind::Suffix;
    stored.domain = std::move(domain);
  } else {
    stored.domain_kind = CookieDomainKind::HostOnly;
    stored.domain = host;
  }

  if (cookie.path && !cookie.path->empty() && cookie.path->front() == '/') {
    stored.path = *cookie.path;
    stored.path_from_attribute = true;
  } else {
    stored.path = default_cookie_path(url.pathname());
  }

  if (cookie.http_only && !is_http_scheme(url)) return false;

  // Nor may it shadow one: a plain cookie of the same name whose domain and path overlap
  // a stored Secure cookie is refused.
  if (!secure_origin && std::any_of(cookies_.begin(), cookies_.end(), [&](const StoredCookie& existing) {
        return existing.attributes.secure && existing.attributes.name == stored.attributes.name &&
               (cookie_domain_matches(existing.domain, stored.domain) ||
                cookie_domain_matches(stored.domain, existing.domain)) &&
               cookie_path_matches(stored.path, existing.path);
      })) {
    return false;
  }

  if (stored.expired_at(now)) {
    std::erase_if(cookies_, [&](const StoredCookie& c) { return same_key(c, stored); });
    return true;
  }
  put(std::move(stored));
  return true;
}

bool CookieJar::restore(StoredCookie cookie) {
  if (too_large(cookie.attributes)) return false;
  put(std::move(cookie));
  return true;
}

void CookieJar::put(StoredCookie cookie) {
  for (auto& existing : cookies_) {
    if (same_key(existing, cookie)) {
      // A replaced cookie keeps its place and its creation order.
      cookie.creation_order = existing.creation_order;
      existing = std::move(cookie);
      return;
    }
  }
  cookie.creation_order = next_order_++;
  const std::string domain = cookie.domain;
  cookies_.push_back(std::move(cookie));
  drop_oldest(cookies_, kMaxCookiesPerDomain, [&domain](const StoredCookie& c) { return c.domain == domain; });
  drop_oldest(cookies_, kMaxCookiesInJar, [](const StoredCookie&) { return true; });
}

std::vector<const StoredCookie*> CookieJar::select(const url::Url& url, CookieTime now) const {
  std::vector<const StoredCookie*> out;
  if (!url.host) return out;
  const std::string host = ascii_lower(*url.host);
  const std::string path = url.pathname().empty() ? std::string("/") : url.pathname();
  const bool secure_url = url.scheme == "https" || url.scheme == "wss";
  for (const auto& cookie : cookies_) {
    if (cookie.expired_at(now)) continue;
    const bool domain_ok = cookie.domain_kind == CookieDomainKind::HostOnly ? host == cookie.domain
                                                                             : cookie_domain_matches(host, cookie.domain);
    if (!domain_ok || !cookie_path_matches(path, cookie.path)) continue;
    if (cookie.attributes.secure && !secure_url) continue;
    if (cookie.attributes.http_only && !is_http_scheme(url)) continue;
    out.push_back(&cookie);
  }
  std::stable_sort(out.begin(), out.end(), [](const StoredCookie* a, const StoredCookie* b) {
    if (a->path.size() != b->path.size()) return a->path.size() > b->path.size();
    return a->creation_order < b->creation_order;
  });
  return out;
}

}  // namespace corvanite
