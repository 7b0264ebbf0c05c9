#pragma once
// Reading a curl command's words the way curl reads its command line, into one record of
// what they say: URLs, headers, body pieces, authentication, network settings and what
// could not be carried over. Every option curl knows is in one constant table, so that
// an option without an effect still consumes its value. Reading never fails.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/importers/paste/pasted_request.h"
#include "core/models/network_settings.h"

namespace corvanite::importers {

enum class CurlDataKind : std::uint8_t { Data, Raw, Binary, Urlencode, Json };

struct CurlDataItem {
  CurlDataKind kind = CurlDataKind::Data;
  std::string text;  //!< exactly as typed
};

struct CurlFormItem {
  bool literal = false;  //!< from --form-string: no "@", "<" or ";type=" reading
  std::string text;
};

//! What a recognised option does.
enum class CurlOptionKind : std::uint8_t {
  Request, Header, UserAgent, Referer, Cookie, Data, DataRaw, DataBinary, DataUrlencode, Json, Form, FormString,
  Get, Head, UploadFile, User, Digest, AwsSigv4, Oauth2Bearer, OtherAuth, Insecure, MaxRedirs, MaxTime, Http1,
  Http2, Http2PriorKnowledge, Resolve, DnsServers, Proxy, Socks5, Socks5Hostname, ProxyUser, Cacert, Cert, Key,
  Pass, Url, UrlQuery, Range, Next, Ignored, NotImported,
};

struct CurlOptionMatch {
  CurlOptionKind kind;
  bool takes_value;
};

//! One row of curl's option table: a long name (lower case, without dashes) or a letter.
struct CurlLongOption {
  std::string_view name;
  CurlOptionKind kind;
  bool takes_value;
};
struct CurlShortOption {
  char letter;
  CurlOptionKind kind;
  bool takes_value;
};

//! The 241 long options and the 59 letters curl knows.
std::span<const CurlLongOption> curl_long_options();
std::span<const CurlShortOption> curl_short_options();

//! Exact, byte-for-byte lookup of a long name; none for an unknown one.
std::optional<CurlOptionMatch> match_curl_long_option(std::string_view name);
std::optional<CurlOptionMatch> match_curl_short_option(char letter);

struct CurlOptions {
  std::vector<std::string> urls;        //!< positional words and --url values, in order
  std::vector<std::string> url_queries;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<CurlDataItem> data;
  std::vector<CurlFormItem> form;
  NetworkSettings network;
  std::vector<std::string> unknown_options;  //!< as written
  std::vector<std::string> not_imported;     //!< recognised, but the request cannot hold them
  std::optional<std::string> method;
  std::optional<std::string> upload_file;
  std::optional<std::string> user;
  std::optional<std::string> aws_sigv4;
  std::optional<std::string> other_auth_option;  //!< "--negotiate", "--ntlm" or "--ntlm-wb" as written
  std::optional<std::string> oauth2_bearer;
  std::optional<std::string> proxy_user;
  bool head = false;
  bool get = false;
  bool json = false;
  bool digest = false;
  bool network_changed = false;  //!< an option changed `network`: the request keeps its own
};

//! Reads the words after the program word; warnings go into the paste's list.
CurlOptions read_curl_options(std::span<const std::string> words, WarningList& warnings);

//! The effect of one recognised option; `word` is the option as written ("-X", or the
//! long word with any "=value").
void apply_curl_option(CurlOptions& options, CurlOptionKind kind, std::string_view word, std::string value,
                       WarningList& warnings);

}  // namespace corvanite::importers
