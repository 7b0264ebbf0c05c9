#include "core/http/cookies/cookie_store.h"

#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "core/http/cookies/cookie_file.h"

namespace corvanite {

CookieTime cookie_time_now() { return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()); }

std::shared_ptr<CookieStore> load_cookie_jar(std::optional<std::filesystem::path> file) {
  auto store = std::make_shared<CookieStore>();
  store->file = std::move(file);
  if (!store->file) return store;
  std::ifstream in(*store->file, std::ios::binary);
  if (!in) return store;
  std::ostringstream text;
  text << in.rdbuf();
  if (auto jar = parse_cookie_jar(text.str())) store->jar = std::move(*jar);
  return store;
}

std::optional<std::string> jar_cookie_header(CookieStore& store, const url::Url& url, CookieTime now) {
  std::lock_guard lock(store.mutex);
  std::string header;
  for (const StoredCookie* cookie : store.jar.select(url, now)) {
    if (!header.empty()) header += "; ";
    header += cookie->attributes.name + "=" + cookie->attributes.value;
  }
  if (header.empty()) return std::nullopt;
  return header;
}

CookieEntry cookie_entry_for_set_cookie(const SetCookieAttributes& cookie, const url::Url& url) {
  CookieEntry entry;
  entry.name = cookie.name;
  entry.value = cookie.value;
  entry.domain = cookie.domain ? *cookie.domain : url.host.value_or("");
  entry.path = cookie.path.value_or("/");
  if (cookie.expires) {
    entry.expires = format_cookie_listing_time(*cookie.expires);
  } else if (cookie.max_age) {
    entry.expires = fmt::format("max-age={}s", *cookie.max_age);
  }
  entry.secure = cookie.secure;
  entry.http_only = cookie.http_only;
  return entry;
}

std::vector<CookieEntry> store_set_cookies(CookieStore& store, const url::Url& url,
                                           const std::vector<std::string>& set_cookie_texts, bool use_cookie_jar,
                                           CookieTime now) {
  std::vector<SetCookieAttributes> parsed;
  std::vector<CookieEntry> entries;
  for (const auto& text : set_cookie_texts) {
    auto cookie = parse_set_cookie(text);
    if (!cookie) continue;
    entries.push_back(cookie_entry_for_set_cookie(*cookie, url));
    parsed.push_back(std::move(*cookie));
  }
  if (use_cookie_jar && !parsed.empty()) {
    {
      std::lock_guard lock(store.mutex);
      for (const auto& cookie : parsed) store.jar.store(cookie, url, now);
    }
    save_cookie_jar(store, now);
  }
  return entries;
}

Status try_save_cookie_jar(CookieStore& store, CookieTime now) {
  if (!store.file) return {};
  std::lock_guard save_lock(store.save_mutex);
  std::optional<std::string> text;
  {
    std::lock_guard lock(store.mutex);
    text = serialize_cookie_jar(store.jar, now);
  }
  if (!text) return make_error(CoreErrorKind::SerializationError, "The cookie jar could not be serialised");
  std::error_code ignored;
  std::filesystem::create_directories(store.file->parent_path(), ignored);
  return write_file_atomically(*store.file, *text);
}

void save_cookie_jar(CookieStore& store, CookieTime now) { (void)try_save_cookie_jar(store, now); }

void clear_cookie_jar(CookieStore& store) {
  {
    std::lock_guard lock(store.mutex);
    store.jar.clear();
  }
  save_cookie_jar(store);
}

std::vector<CookieEntry> load_cookie_list(const CookieJar& jar, CookieTime now) {
  std::vector<CookieEntry> entries;
  for (const auto& cookie : jar.cookies()) {
    if (cookie.expired_at(now)) continue;
    const SetCookieAttributes& a = cookie.attributes;
    CookieEntry entry;
    entry.name = a.name;
    entry.value = a.value;
    entry.domain = a.domain.value_or("");
    entry.path = a.path.value_or("/");
    if (a.expires) entry.expires = format_cookie_listing_time(*a.expires);
    entry.secure = a.secure;
    entry.http_only = a.http_only;
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<CookieEntry> list_cookies(CookieStore& store) { return list_cookies_at(store, cookie_time_now()); }

std::vector<CookieEntry> list_cookies_at(CookieStore& store, CookieTime now) {
  std::lock_guard lock(store.mutex);
  return load_cookie_list(store.jar, now);
}

}  // namespace corvanite
