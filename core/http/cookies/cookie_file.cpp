/*
 * Saves a cookie jar as a JSON array and loads it again. Each saved element holds the cookie in
 * Set-Cookie syntax beside the path, domain and expiry the jar matches with, because those can
 * differ from the attributes as received. Loading judges elements one by one, so a bad element
 * costs that cookie and not the rest. The writer and the reader must agree on the key names and
 * shapes.
 */
#include "core/http/cookies/cookie_file.h"

#include <nlohmann/json.hpp>

#include "core/util/json_depth.h"

namespace corvanite {

namespace {

using ordered_json = nlohmann::ordered_json;

// The cookie must have an expiry, as it is dereferenced unchecked; serialize_cookie_jar filters
// out session cookies first.
ordered_json cookie_json(const StoredCookie& cookie) {
  ordered_json element = ordered_json::object();
  element["raw_cookie"] = raw_cookie_text(cookie.attributes);
  element["path"] = ordered_json::array({cookie.path, cookie.path_from_attribute});
  const char* domain_key = cookie.domain_kind == CookieDomainKind::HostOnly ? "HostOnly" : "Suffix";
  element["domain"] = ordered_json::object({{domain_key, cookie.domain}});
  element["expires"] = ordered_json::object({{"AtUtc", format_utc_seconds(*cookie.expiry)}});
  return element;
}

// One saved element; none when it is not in the saved form, a skipped cookie when it
// is in the form but cannot be matched (a session cookie or a domain-less state).
std::optional<std::optional<StoredCookie>> read_element(const ordered_json& element) {
  // The result has two levels: an empty outer optional means a malformed element, an empty inner
  // one a well-formed element that yields no cookie.
  if (!element.is_object()) return std::nullopt;
  const auto raw = element.find("raw_cookie");
  const auto path = element.find("path");
  const auto domain = element.find("domain");
  const auto expires = element.find("expires");
  if (raw == element.end() || !raw->is_string() || path == element.end() || !path->is_array() || path->size() != 2 ||
      !(*path)[0].is_string() || !(*path)[1].is_boolean() || domain == element.end() || expires == element.end()) {
    return std::nullopt;
  }
  auto attributes = parse_set_cookie(raw->get<std::string>());
  if (!attributes) return std::nullopt;
  StoredCookie cookie;
  cookie.attributes = std::move(*attributes);
  cookie.path = (*path)[0].get<std::string>();
  cookie.path_from_attribute = (*path)[1].get<bool>();

  if (domain->is_string()) {
    const auto state = domain->get<std::string>();
    if (state != "NotPresent" && state != "Empty") return std::nullopt;
    return std::optional<StoredCookie>{};
  }
  // The object must have exactly one entry, whose key gives the kind and whose value gives the
  // domain, as in {"Suffix": "example.com"}.
  if (!domain->is_object() || domain->size() != 1 || !domain->begin().value().is_string()) return std::nullopt;
  if (domain->begin().key() == "HostOnly") {
    cookie.domain_kind = CookieDomainKind::HostOnly;
  } else if (domain->begin().key() == "Suffix") {
    cookie.domain_kind = CookieDomainKind::Suffix;
  } else {
    return std::nullopt;
  }
  cookie.domain = domain->begin().value().get<std::string>();

  if (expires->is_string()) {
    if (expires->get<std::string>() != "SessionEnd") return std::nullopt;
    return std::optional<StoredCookie>{};
  }
  if (!expires->is_object() || expires->size() != 1 || expires->begin().key() != "AtUtc" ||
      !expires->begin().value().is_string()) {
    return std::nullopt;
  }
  auto at = parse_utc_seconds(expires->begin().value().get<std::string>());
  if (!at) return std::nullopt;
  cookie.expiry = *at;
  return std::optional<StoredCookie>{std::move(cookie)};
}

}  // namespace

std::optional<std::string> serialize_cookie_jar(const CookieJar& jar, CookieTime now) {
  ordered_json array = ordered_json::array();
  for (const auto& cookie : jar.cookies()) {
    // A cookie whose expiry equals `now` already counts as expired. With nothing left to save the
    // text is an empty array, not none.
    if (!cookie.persistent() || cookie.expired_at(now)) continue;
    array.push_back(cookie_json(cookie));
  }
  try {
    // Cookie parsing lets bytes from 0x80 up through, so the dump can throw; one such cookie makes
    // the whole save return none.
    return array.dump(2) + "\n";
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;  // a value that is not valid UTF-8
  }
}

std::optional<ParsedCookieJar> parse_cookie_jar(std::string_view text) {
  const auto document = parse_json_bounded<ordered_json>(text);
  if (!document || !document->is_array()) return std::nullopt;
  ParsedCookieJar parsed;
  for (const auto& element : *document) {
    auto cookie = read_element(element);
    if (!cookie) {
      ++parsed.skipped;
      continue;
    }
    // An empty inner optional is passed over without being counted; `skipped` covers malformed
    // elements and cookies that `restore` turns down.
    if (*cookie && !parsed.jar.restore(std::move(**cookie))) ++parsed.skipped;
  }
  return parsed;
}

}  // namespace corvanite
