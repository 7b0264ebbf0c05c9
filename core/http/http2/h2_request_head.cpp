/*
 * Builds the authority and path of a request and joins them with its method, scheme and header
 * rows into one text, keeping the rows in the order given.
 */
#include "core/http/http2/h2_request_head.h"

#include <fmt/format.h>

namespace corvanite {

std::string h2_authority(const url::Url& url) { return url.host_text(); }

std::string h2_path(const url::Url& url) {
  const std::string pathname = url.pathname();
  // An empty pathname with the query "a=1" gives "/?a=1".
  std::string path = pathname.empty() ? std::string(1, '/') : pathname;
  if (url.query) path += "?" + *url.query;
  return path;
}

std::string h2_request_head_text(std::string_view method, const url::Url& url, const std::vector<HeaderPair>& rows) {
  std::string text = fmt::format(":method: {}\n:scheme: {}\n:authority: {}\n:path: {}\n", method, url.scheme,
                                 h2_authority(url), h2_path(url));
  for (const auto& [name, value] : rows) text += fmt::format("{}: {}\n", name, value);
  return text;
}

}  // namespace corvanite
