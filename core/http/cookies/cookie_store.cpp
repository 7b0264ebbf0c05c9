/*
 * Loads, reads, changes and saves the shared cookie jar. Loading fills a new store from its file,
 * and first puts aside or copies a file it could not read in full. Building a header and listing
 * work on the jar under `mutex`; storing and clearing change it under the same mutex, release it
 * and then save. A save takes `save_mutex` first and `mutex` inside it, so no caller may hold
 * `mutex` when it starts one.
 */
#include "core/http/cookies/cookie_store.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "core/http/cookies/cookie_file.h"

namespace corvanite {

CookieTime cookie_time_now() { return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()); }

namespace {

std::string utc_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  // The stamp takes 16 characters and a terminating null, so it fits; `strftime` returns the
  // length without the null.
  char text[32];
  const std::size_t n = std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &tm);
  return std::string(text, n);
}

//! "<file>.corrupt-<UTC time>", with a counter when that name is taken.
std::filesystem::path aside_name(const std::filesystem::path& file) {
  std::filesystem::path aside = file;
  aside += ".corrupt-" + utc_stamp();
  std::error_code ec;
  // The plain stamp is tried first, then the endings -2, -3 and so on up to -99.
  for (int n = 2; std::filesystem::exists(aside, ec) && n < 100; ++n) {
    aside = file;
    aside += fmt::format(".corrupt-{}-{}", utc_stamp(), n);
  }
  return aside;
}

//! Moves an unreadable file out of the way of the next save and says so. When it cannot
//! be moved, the store stops saving for this run rather than overwrite it.
std::string set_aside(CookieStore& store, std::string_view why) {
  // A copy, not a reference: the reset below destroys the stored path, which the message still
  // needs.
  const std::filesystem::path file = *store.file;
  const std::filesystem::path aside = aside_name(file);
  std::error_code ec;
  std::filesystem::rename(file, aside, ec);
  if (ec) {
    // With no path left, `try_save_cookie_jar` returns at once, which keeps the unreadable file as
    // it is.
    store.file.reset();
    return fmt::format("The cookie jar file '{}' could not be read ({}) and could not be moved aside ({}); cookies "
                       "are not saved during this run",
                       file.string(), why, ec.message());
  }
  return fmt::format("The cookie jar file '{}' could not be read ({}); it was kept as '{}' and the jar starts empty",
                     file.string(), why, aside.string());
}

}  // namespace

std::shared_ptr<CookieStore> load_cookie_jar(std::optional<std::filesystem::path> file) {
  auto store = std::make_shared<CookieStore>();
  store->file = std::move(file);
  if (!store->file) return store;
  std::ifstream in(*store->file, std::ios::binary);
  if (!in) {
    // Saved at once, because the `exists` call below may change `errno`.
    const int error = errno;
    std::error_code ec;
    // Only a definite "not there" counts as a first run; if the check itself fails, the file is
    // treated as unreadable.
    if (!std::filesystem::exists(*store->file, ec) && !ec) return store;  // no jar saved yet
    store->load_problem = set_aside(*store, std::strerror(error));
  } else {
    std::ostringstream text;
    text << in.rdbuf();
    if (auto parsed = parse_cookie_jar(text.str())) {
      store->jar = std::move(parsed->jar);
      if (parsed->skipped != 0) {
        // The next save writes only what was read: the original is kept beside it.
        const std::filesystem::path copy = aside_name(*store->file);
        std::error_code ec;
        // A copy rather than a rename, so the jar file stays in place; if copying fails, the
        // message leaves out the copy's name.
        std::filesystem::copy_file(*store->file, copy, ec);
        store->load_problem = fmt::format("{} unreadable element(s) of the cookie jar file '{}' were skipped{}",
                                          parsed->skipped, store->file->string(),
                                          ec ? std::string() : fmt::format("; the file as it was is kept as '{}'",
                                                                           copy.string()));
      }
    } else {
      in.close();
      store->load_problem = set_aside(*store, "it is not a JSON array of cookies");
    }
  }
  if (!store->load_problem.empty()) spdlog::warn("{}", store->load_problem);
  return store;
}

std::optional<std::string> jar_cookie_header(CookieStore& store, const url::Url& url, CookieTime now) {
  // `select` returns pointers into the jar's own vector, so the lock must last until the last one
  // has been read.
  std::lock_guard lock(store.mutex);
  std::string header;
  for (const StoredCookie* cookie : store.jar.select(url, now)) {
    const std::size_t piece = cookie->attributes.name.size() + 1 + cookie->attributes.value.size();
    // The 2 stands for "; " and is counted for the first cookie too. At 32,760 bytes a 6-byte
    // piece reaches exactly 32,768 and is kept; a 7-byte one is passed over, and the loop goes on
    // because a later, shorter cookie may still fit.
    if (header.size() + 2 + piece > kMaxJarCookieHeaderBytes) continue;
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
  // This text is for display: when both attributes are present Expires is shown, whereas
  // `CookieJar::store` computes the expiry from Max-Age.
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
  for (const auto& text : set_cookie_texts) {
    if (auto cookie = parse_set_cookie(text)) parsed.push_back(std::move(*cookie));
  }
  std::vector<CookieEntry> entries;
  // With the jar off, nothing is stored or saved and no lock is taken.
  if (!use_cookie_jar) {
    for (const auto& cookie : parsed) entries.push_back(cookie_entry_for_set_cookie(cookie, url));
    return entries;
  }
  if (parsed.empty()) return entries;
  {
    // One lock covers the whole batch, so no other thread sees half of a response's cookies. The
    // block must end before the save, which locks this non-recursive mutex again.
    std::lock_guard lock(store.mutex);
    for (const auto& cookie : parsed) {
      // `store` also returns true for an expired cookie that removes a stored one, so deletions
      // get an entry too.
      if (store.jar.store(cookie, url, now)) entries.push_back(cookie_entry_for_set_cookie(cookie, url));
    }
  }
  save_cookie_jar(store, now);
  return entries;
}

Status try_save_cookie_jar(CookieStore& store, CookieTime now) {
  if (!store.file) return {};
  std::lock_guard save_lock(store.save_mutex);
  std::optional<std::string> text;
  {
    // The jar is locked only while it is turned into text; the slow disk work below runs under
    // `save_mutex` alone.
    std::lock_guard lock(store.mutex);
    text = serialize_cookie_jar(store.jar, now);
  }
  if (!text) return make_error(CoreErrorKind::SerializationError, "The cookie jar could not be serialised");
  std::error_code ignored;
  // An error here is dropped; the status returned is that of the write.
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
    // The attributes are listed as received, not the values the jar worked out: a cookie without a
    // Domain attribute shows an empty domain, and one with only Max-Age gets no expiry text.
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
  // The entries hold their own strings, so the caller can use them after the lock is released.
  std::lock_guard lock(store.mutex);
  return load_cookie_list(store.jar, now);
}

}  // namespace corvanite
