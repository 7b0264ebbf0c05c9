/*
 * Computes an AWS Signature Version 4 for a request and adds the resulting headers to its list.
 * sign_aws_sigv4 reduces the request to one canonical text, hashes it into a string to sign, and
 * signs that with a key derived from the secret, date, region and service. The helpers above it
 * each normalise one piece of that text. The server rebuilds the same text from what it receives,
 * so a one-byte difference in path, query, headers or body makes the signature fail.
 */
#include "core/auth/sigv4.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "core/util/crypto.h"
#include "core/util/hex.h"
#include "core/util/text.h"

namespace corvanite::auth {

namespace {

constexpr std::string_view kAlgorithm = "AWS4-HMAC-SHA256";
constexpr std::string_view kCanonicalRequestFailure = "failed to create canonical request";

CoreError signature_error(std::string_view text) {
  return CoreError{CoreErrorKind::InvalidConfig, fmt::format("AWS Signature: {}", text)};
}

std::string sha256_hex(std::string_view bytes) { return hex_encode(digest_bytes(corvanite::DigestAlgorithm::Sha256, bytes)); }

std::string hmac_sha256(std::string_view key, std::string_view message) {
  return hmac_bytes(corvanite::DigestAlgorithm::Sha256, key, message);
}

//! Percent-encodes every byte but the unreserved characters and '/'.
std::string uri_encode_path(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~' || c == '/') {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0f];
    }
  }
  return out;
}

//! Removes "." and ".." segments and empty segments (consecutive slashes), keeping a
//! leading and a trailing slash.
std::string remove_dot_segments(std::string_view path) {
  if (path.empty()) return "/";
  std::vector<std::string_view> kept;
  std::size_t start = 0;
  // The bound is inclusive so that the piece after a final slash is visited too; the step past the
  // end then stops the loop.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(start, end - start);
    if (segment == "..") {
      if (!kept.empty()) kept.pop_back();
    } else if (!segment.empty() && segment != ".") {
      kept.push_back(segment);
    }
    start = end + 1;
  }
  std::string out = path.front() == '/' ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '/';
    out += kept[i];
  }
  // Without the test for kept segments, "/" would come out as "//", since the leading slash has
  // already been written.
  if (path.back() == '/' && !kept.empty()) out += '/';
  return out;
}

//! The query's name=value pairs as written, sorted by name then value.
std::string canonical_query(std::string_view query) {
  if (query.empty()) return {};
  std::vector<std::pair<std::string, std::string>> pairs;
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view pair = query.substr(start, end - start);
    const auto eq = pair.find('=');
    pairs.emplace_back(std::string(pair.substr(0, eq)),
                       eq == std::string_view::npos ? std::string() : std::string(pair.substr(eq + 1)));
    start = end + 1;
  }
  // Sorting pairs differs from sorting the joined texts: "a" comes before "a-b" here, while
  // "a-b=1" would sort before "a=1" because '-' is lower than '='.
  std::sort(pairs.begin(), pairs.end());
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out += '&';
    out += name + "=" + value;
  }
  return out;
}

//! Trimmed, with every run of white space inside turned into one space.
std::string collapse_spaces(std::string_view value) {
  std::string out;
  bool pending_space = false;
  for (const char c : value) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      // White space is only remembered, and written once a later character follows. Leading runs
      // are dropped because the output is still empty, trailing ones because nothing follows: "  a
      // \t b " becomes "a b".
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out += ' ';
    pending_space = false;
    out += c;
  }
  return out;
}

// The buffer holds 31 characters and the terminator, and the timestamp format used here needs 16.
// A longer format would make strftime return 0 and give an empty text.
std::string utc_text(std::chrono::system_clock::time_point when, const char* format) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char buffer[32];
  const std::size_t length = std::strftime(buffer, sizeof buffer, format, &parts);
  return std::string(buffer, length);
}

//! The path and query of an absolute URL text, as written.
struct RequestTarget {
  std::string_view path;
  std::string_view query;
};

//! "scheme://authority/path?query": nothing when the text is not of that shape.
std::optional<RequestTarget> split_request_url(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return std::nullopt;
  const std::string_view scheme = url.substr(0, scheme_end);
  const bool scheme_ok = std::all_of(scheme.begin(), scheme.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
  });
  const std::string_view rest = url.substr(scheme_end + 3);
  const auto authority_end = rest.find_first_of("/?");
  const std::string_view authority = rest.substr(0, authority_end);
  if (!scheme_ok || authority.empty() || authority.find_first_of(" \t\r\n") != std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view after =
      authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
  const auto question = after.find('?');
  RequestTarget target{after.substr(0, question), {}};
  if (question != std::string_view::npos) target.query = after.substr(question + 1);
  return target;
}

bool is_removed_before_signing(std::string_view lower_name) {
  return lower_name == "authorization" || lower_name == "x-amz-date" || lower_name == "x-amz-security-token" ||
         lower_name == "x-amz-content-sha256";
}

}  // namespace

Result<std::string> sign_aws_sigv4(const AwsSigV4Auth& aws, std::string_view method, std::string_view url,
                                   std::string_view host, SigV4Headers& headers, std::string_view body,
                                   const SigV4Clock& clock) {
  // The clock is read once, so the timestamp and the scope's date, cut from it below, cannot fall
  // on different days around midnight.
  const auto signing_time = clock();
  const std::string access_key(trim_unicode_whitespace(aws.access_key));
  const std::string secret_key(trim_unicode_whitespace(aws.secret_key));
  const std::string session_token(trim_unicode_whitespace(aws.session_token));
  const std::string region(trim_unicode_whitespace(aws.region));
  const std::string service(trim_unicode_whitespace(aws.service));
  if (access_key.empty() || secret_key.empty()) {
    return std::unexpected(signature_error("enter the Access Key and Secret Key"));
  }
  if (region.empty() || service.empty()) {
    return std::unexpected(signature_error("enter the Region (e.g. us-east-1) and Service (e.g. s3)"));
  }
  const bool s3_form = ascii_lower(service) == "s3";

  // Headers from an earlier signing have to go, or signing the same list twice would send and sign
  // old values beside the new ones. A URL refused further down returns with these headers already
  // removed.
  std::erase_if(headers, [](const auto& header) { return is_removed_before_signing(ascii_lower(header.first)); });

  // What is signed: host from the URL, the user's x-amz-* headers, then the signer's own.
  std::multimap<std::string, std::string> signed_headers;
  // `host` is signed but not added to `headers`, so the request must be sent with this same host
  // and port.
  signed_headers.emplace("host", std::string(host));
  for (const auto& [name, value] : headers) {
    const std::string lower = ascii_lower(name);
    if (lower.size() >= 6 && lower.starts_with("x-amz-")) {
      signed_headers.emplace(lower, std::string(trim_unicode_whitespace(value)));
    }
  }

  const auto target = split_request_url(url.substr(0, url.find('#')));
  if (!target) {
    return std::unexpected(signature_error(fmt::format("cannot sign this URL: {}", kCanonicalRequestFailure)));
  }

  const std::string timestamp = utc_text(signing_time, "%Y%m%dT%H%M%SZ");
  const std::string date = timestamp.substr(0, 8);
  const std::string payload_hash = sha256_hex(body);
  SigV4Headers added;
  added.emplace_back("x-amz-date", timestamp);
  if (!session_token.empty()) added.emplace_back("x-amz-security-token", session_token);
  if (s3_form) added.emplace_back("x-amz-content-sha256", payload_hash);
  // The signer's headers join the signed set here and the request's list only at the end, so both
  // carry the same values.
  for (const auto& [name, value] : added) signed_headers.emplace(name, value);

  std::string canonical_headers;
  std::string signed_names;
  // Each pass handles one name and jumps past all its values. The multimap keeps names sorted and
  // equal names in insertion order, so two "x-amz-meta-a" headers with 1 and 2 become the line
  // "x-amz-meta-a:1,2".
  for (auto it = signed_headers.begin(); it != signed_headers.end();) {
    const auto range = signed_headers.equal_range(it->first);
    std::string joined;
    for (auto value = range.first; value != range.second; ++value) {
      if (value != range.first) joined += ',';
      joined += collapse_spaces(value->second);
    }
    canonical_headers += it->first + ":" + joined + "\n";
    if (!signed_names.empty()) signed_names += ';';
    signed_names += it->first;
    it = range.second;
  }

  // S3 signs the path as written, since its object keys may contain "//" or "..". Elsewhere the
  // dot segments go before encoding, and an empty path becomes "/".
  const std::string canonical_uri =
      s3_form ? std::string(target->path) : uri_encode_path(remove_dot_segments(target->path));
  // Each header line already ends in a line break, so the one in the format leaves the blank line
  // required before the signed names. The payload hash is part of this text for every service,
  // even when no header carries it.
  const std::string canonical_request =
      fmt::format("{}\n{}\n{}\n{}\n{}\n{}", method, canonical_uri, canonical_query(target->query),
                  canonical_headers, signed_names, payload_hash);
  const std::string scope = fmt::format("{}/{}/{}/aws4_request", date, region, service);
  const std::string string_to_sign =
      fmt::format("{}\n{}\n{}\n{}", kAlgorithm, timestamp, scope, sha256_hex(canonical_request));

  // Each step uses the raw bytes of the previous HMAC as its key, and the order must match the
  // scope: date, region, service, "aws4_request". Only the final signature is turned into hex.
  std::string key = hmac_sha256("AWS4" + secret_key, date);
  key = hmac_sha256(key, region);
  key = hmac_sha256(key, service);
  key = hmac_sha256(key, "aws4_request");
  const std::string signature = hex_encode(hmac_sha256(key, string_to_sign));

  for (auto& header : added) headers.push_back(std::move(header));
  headers.emplace_back("authorization", fmt::format("{} Credential={}/{}, SignedHeaders={}, Signature={}", kAlgorithm,
                                                    access_key, scope, signed_names, signature));
  return fmt::format("Signed with AWS4-HMAC-SHA256 for {} / {}{}", service, region,
                     session_token.empty() ? "" : " (with session token)");
}

}  // namespace corvanite::auth
