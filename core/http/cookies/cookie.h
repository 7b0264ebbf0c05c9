#pragma once
// One cookie: what a `Set-Cookie` value says (its attributes as received) and where the
// jar keeps it (domain, path and expiry after the storage rules). Times are whole UTC
// seconds; cookie dates carry no finer resolution.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvanite {

using CookieTime = std::chrono::sys_seconds;

//! The attributes of one `Set-Cookie` value, as the server wrote them.
struct SetCookieAttributes {
  std::string name;
  std::string value;
  std::optional<std::string> domain;      //!< without one leading "."; may be empty
  std::optional<std::string> path;        //!< as received; may be empty or relative
  std::optional<CookieTime> expires;      //!< a parsed Expires date
  std::optional<std::int64_t> max_age;    //!< seconds; may be 0 or negative
  std::optional<std::string> same_site;   //!< as received ("Lax", "Strict", "None", ...)
  bool secure = false;
  bool http_only = false;
  bool partitioned = false;
};

//! Parses one `Set-Cookie` value. None when there is no "name=value" pair, the name is
//! empty, or the name or value holds a control byte.
std::optional<SetCookieAttributes> parse_set_cookie(std::string_view text);

//! The cookie-date algorithm of RFC 6265 section 5.1.1: lenient about token order and
//! separators; none when a field is missing or out of range.
std::optional<CookieTime> parse_cookie_date(std::string_view text);

//! "Wed, 21 Oct 2026 07:28:00 GMT" (IMF-fixdate).
std::string format_imf_fixdate(CookieTime time);
//! "2026-10-21T07:28:00Z"
std::string format_utc_seconds(CookieTime time);
//! "2026-10-21T07:28:00Z" back into a time; none for any other form.
std::optional<CookieTime> parse_utc_seconds(std::string_view text);
//! "2026-10-21 7:28:00.0 +00:00:00": the form the cookie listings show.
std::string format_cookie_listing_time(CookieTime time);

//! The jar's storage of one domain: a host-only cookie matches its host alone.
enum class CookieDomainKind { HostOnly, Suffix };

//! One cookie as the jar keeps it.
struct StoredCookie {
  SetCookieAttributes attributes;
  CookieDomainKind domain_kind = CookieDomainKind::HostOnly;
  std::string domain;  //!< lower case, no leading "."
  std::string path;    //!< the path the jar matches with
  bool path_from_attribute = false;
  std::optional<CookieTime> expiry;  //!< none: a session cookie
  std::uint64_t creation_order = 0;  //!< older cookies first among equal paths

  bool persistent() const { return expiry.has_value(); }
  bool expired_at(CookieTime now) const { return expiry && *expiry <= now; }
};

//! The cookie in Set-Cookie syntax, attributes in a fixed order (the saved form).
std::string raw_cookie_text(const SetCookieAttributes& attributes);

}  // namespace corvanite
