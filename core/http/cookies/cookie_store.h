#pragma once
// The engine's shared cookie jar and the operations the send loop and the cookie
// commands perform on it. Each operation takes the store's mutex for its whole duration
// and never across a network wait.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/http/cookies/cookie_jar.h"
#include "core/http/execution_result.h"
#include "core/url/url.h"

namespace corvanite {

struct CookieStore {
  std::mutex mutex;  //!< guards `jar`
  CookieJar jar;
  //! Held by a save from its snapshot of the jar to its rename, so saves never
  //! interleave and the later snapshot is the one left on disk; sends that only read the
  //! jar do not wait for the disk.
  std::mutex save_mutex;
  //! `cookies.json` in the data directory; none: the jar is never saved.
  std::optional<std::filesystem::path> file;
  //! What went wrong reading the file at start-up, as logged: skipped elements, or a
  //! file that could not be read at all and was moved aside. Empty when all went well.
  std::string load_problem;
};

CookieTime cookie_time_now();

//! The jar saved at `file`; a missing file gives an empty jar. Elements that cannot be
//! read are skipped one by one. A file that cannot be read at all is never overwritten:
//! it is renamed to "cookies.json.corrupt-<UTC time>" and the jar starts empty. Either
//! problem is logged and kept in `load_problem`. The path is kept for later saves.
std::shared_ptr<CookieStore> load_cookie_jar(std::optional<std::filesystem::path> file);

//! The `Cookie` header text the jar offers for `url` ("a=1; b=2"), or none; cookies
//! that would take it past kMaxJarCookieHeaderBytes are left out.
std::optional<std::string> jar_cookie_header(CookieStore& store, const url::Url& url, CookieTime now = cookie_time_now());

//! Parses the response's `Set-Cookie` texts (unparsable ones are skipped), stores them
//! when `use_cookie_jar` is on and saves the jar. Returns one entry per parsed cookie
//! the jar took; with the jar off, one per parsed cookie.
std::vector<CookieEntry> store_set_cookies(CookieStore& store, const url::Url& url,
                                           const std::vector<std::string>& set_cookie_texts, bool use_cookie_jar,
                                           CookieTime now = cookie_time_now());

//! Writes the persistent cookies to the store's file; failures leave the old file and
//! are not reported (the next save tries again).
void save_cookie_jar(CookieStore& store, CookieTime now = cookie_time_now());
//! The same, reporting a failure; for callers that show it.
Status try_save_cookie_jar(CookieStore& store, CookieTime now = cookie_time_now());

//! Empties the jar and saves the empty file.
void clear_cookie_jar(CookieStore& store);

//! The jar's unexpired cookies as the listing shows them, in storage order. The caller
//! holds the store's mutex.
std::vector<CookieEntry> load_cookie_list(const CookieJar& jar, CookieTime now = cookie_time_now());
//! `load_cookie_list` under the store's mutex.
std::vector<CookieEntry> list_cookies_at(CookieStore& store, CookieTime now);
//! list_cookies_at the current time.
std::vector<CookieEntry> list_cookies(CookieStore& store);

//! The entry of a cookie the response set (`cookies_set`); `url` gives the domain of a
//! cookie without a Domain attribute.
CookieEntry cookie_entry_for_set_cookie(const SetCookieAttributes& cookie, const url::Url& url);

}  // namespace corvanite
