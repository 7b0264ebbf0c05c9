/*
 * Finds the Digest challenges in a list of header values and builds the Authorization value that
 * answers one. Each value is cut where a Digest scheme name starts, and each piece is parsed into
 * name=value pairs. Pieces that lack a realm or nonce, or that name an unknown algorithm, are
 * dropped. A caller takes the preferred challenge from answer_digest_challenge and passes it to
 * digest_authorization_header with the credentials, the request details and a client nonce. No
 * state is kept between calls.
 */
#include "core/auth/digest.h"

#include <algorithm>
#include <array>
#include <map>

#include "core/util/crypto.h"
#include "core/util/hex.h"
#include "core/util/text.h"

namespace corvanite::auth {

namespace {

// Goes into both the response hash and the nc parameter. The two must stay equal, or the server
// computes a different response.
constexpr std::string_view kNonceCount = "00000001";

constexpr std::array<std::pair<std::string_view, DigestAlgorithm>, 4> kAlgorithms{{
    {"MD5", DigestAlgorithm::Md5},
    {"MD5-sess", DigestAlgorithm::Md5Sess},
    {"SHA-256", DigestAlgorithm::Sha256},
    {"SHA-256-sess", DigestAlgorithm::Sha256Sess},
}};

bool is_sha256_family(DigestAlgorithm algorithm) {
  return algorithm == DigestAlgorithm::Sha256 || algorithm == DigestAlgorithm::Sha256Sess;
}

bool is_session_variant(DigestAlgorithm algorithm) {
  return algorithm == DigestAlgorithm::Md5Sess || algorithm == DigestAlgorithm::Sha256Sess;
}

//! Bytes of Unicode white space at the start of `text`.
std::size_t leading_whitespace(std::string_view text) {
  const std::string_view trimmed = trim_unicode_whitespace(text);
  // For text that is all white space the trimmed view need not point into text, so the subtraction
  // below is kept for the other case.
  if (trimmed.empty()) return text.size();
  return static_cast<std::size_t>(trimmed.data() - text.data());
}

std::string trimmed(std::string_view text) { return std::string(trim_unicode_whitespace(text)); }

//! Where the Digest challenges of one value start (the position of the scheme name).
std::vector<std::size_t> challenge_starts(std::string_view value) {
  static constexpr std::string_view kScheme = "digest ";
  // Lowering ASCII letters keeps every byte in its place, so positions found in the copy also hold
  // in value.
  const std::string lower = ascii_lower(value);
  std::vector<std::size_t> starts;
  for (std::size_t at = lower.find(kScheme); at != std::string::npos; at = lower.find(kScheme, at + kScheme.size())) {
    if (at == 0) {
      starts.push_back(at);
      continue;
    }
    // A later match counts only if a comma comes before it, white space aside. The word in
    // realm="my digest x" follows a "y" and starts nothing.
    const std::string_view before = trim_unicode_whitespace(value.substr(0, at));
    if (!before.empty() && before.back() == ',') starts.push_back(at);
  }
  return starts;
}

//! The name=value pairs of a challenge's parameter text; a later name replaces an earlier one.
std::map<std::string, std::string> parse_parameters(std::string_view text) {
  std::map<std::string, std::string> pairs;
  std::size_t pos = 0;
  const std::size_t n = text.size();
  while (pos < n) {
    // Separators: white space and commas.
    for (;;) {
      pos += leading_whitespace(text.substr(pos));
      if (pos < n && text[pos] == ',') {
        ++pos;
        continue;
      }
      break;
    }
    if (pos >= n) break;
    // The name runs to the first comma or equals sign. In realm="a", Basic realm="b" the second
    // name is "basic realm", so it doesn't replace realm.
    std::size_t name_end = text.find_first_of(",=", pos);
    if (name_end == std::string_view::npos) name_end = n;
    const std::string name = ascii_lower(trim_unicode_whitespace(text.substr(pos, name_end - pos)));
    // pos is left on the comma or at the end, and the separator loop moves on from there.
    if (name_end == n || text[name_end] == ',') {  // a parameter without a value
      pos = name_end;
      continue;
    }
    std::size_t at = name_end + 1;
    std::string value;
    // Inside quotes a comma belongs to the value and a backslash makes the next character literal.
    // A value with no closing quote takes the rest of the text.
    if (at < n && text[at] == '"') {
      ++at;
      while (at < n) {
        const char c = text[at];
        if (c == '\\') {
          if (at + 1 < n) {
            value += text[at + 1];
            at += 2;
          } else {
            value += c;
            ++at;
          }
        } else if (c == '"') {
          ++at;
          break;
        } else {
          value += c;
          ++at;
        }
      }
      pos = at;
    } else {
      std::size_t end = text.find(',', at);
      if (end == std::string_view::npos) end = n;
      value = trimmed(text.substr(at, end - at));
      pos = end;
    }
    if (!name.empty()) pairs[name] = std::move(value);
  }
  return pairs;
}

// A missing or empty algorithm means MD5, the default of the Digest scheme. An unknown name gives
// nullopt instead, so that the challenge is dropped rather than answered with the wrong hash.
std::optional<DigestAlgorithm> algorithm_of(const std::map<std::string, std::string>& pairs) {
  const auto found = pairs.find("algorithm");
  if (found == pairs.end()) return DigestAlgorithm::Md5;
  const std::string wanted = ascii_lower(trim_unicode_whitespace(found->second));
  if (wanted.empty()) return DigestAlgorithm::Md5;
  for (const auto& [name, algorithm] : kAlgorithms) {
    if (ascii_lower(name) == wanted) return algorithm;
  }
  return std::nullopt;
}

std::optional<DigestChallenge> challenge_of(std::string_view parameter_text) {
  const auto pairs = parse_parameters(parameter_text);
  const auto algorithm = algorithm_of(pairs);
  if (!algorithm) return std::nullopt;
  const auto realm = pairs.find("realm");
  const auto nonce = pairs.find("nonce");
  if (realm == pairs.end() || nonce == pairs.end()) return std::nullopt;

  DigestChallenge challenge;
  challenge.algorithm = *algorithm;
  challenge.realm = realm->second;
  challenge.nonce = nonce->second;
  if (const auto qop = pairs.find("qop"); qop != pairs.end()) {
    // Splits the list at commas and skips empty pieces: "auth, ,AUTH-INT" gives "auth" and
    // "auth-int". The lower case matters because digest_authorization_header compares exactly.
    std::string_view rest = qop->second;
    for (;;) {
      const auto comma = rest.find(',');
      const std::string piece = ascii_lower(trim_unicode_whitespace(rest.substr(0, comma)));
      if (!piece.empty()) challenge.qop.push_back(piece);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  if (const auto opaque = pairs.find("opaque"); opaque != pairs.end()) challenge.opaque = opaque->second;
  if (const auto userhash = pairs.find("userhash"); userhash != pairs.end()) {
    challenge.userhash = ascii_lower(userhash->second) == "true";
  }
  return challenge;
}

}  // namespace

std::string_view digest_algorithm_name(DigestAlgorithm algorithm) {
  for (const auto& [name, member] : kAlgorithms) {
    if (member == algorithm) return name;
  }
  // Reached only for a value outside the table.
  return "MD5";
}

std::vector<DigestChallenge> find_digest_challenges(const std::vector<std::string>& values) {
  static constexpr std::size_t kSchemeLength = 7;  // "digest "
  std::vector<DigestChallenge> found;
  for (const std::string& value : values) {
    const auto starts = challenge_starts(value);
    for (std::size_t i = 0; i < starts.size(); ++i) {
      const std::size_t begin = starts[i] + kSchemeLength;
      // A piece ends where the next challenge starts. For "Digest a=1, Digest b=2" the starts are
      // 0 and 12, so the first piece is bytes 7 to 11, "a=1, ", and its trailing comma is skipped
      // as a separator.
      const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : value.size();
      if (auto challenge = challenge_of(std::string_view(value).substr(begin, end - begin))) {
        found.push_back(std::move(*challenge));
      }
    }
  }
  return found;
}

void sort_digest_challenges(std::vector<DigestChallenge>& challenges) {
  // The stable sort keeps the server's order within each family: MD5, SHA-256-sess, SHA-256
  // becomes SHA-256-sess, SHA-256, MD5.
  std::stable_sort(challenges.begin(), challenges.end(), [](const DigestChallenge& a, const DigestChallenge& b) {
    return is_sha256_family(a.algorithm) && !is_sha256_family(b.algorithm);
  });
}

std::optional<DigestChallenge> answer_digest_challenge(const std::vector<std::string>& values) {
  auto challenges = find_digest_challenges(values);
  if (challenges.empty()) return std::nullopt;
  sort_digest_challenges(challenges);
  return std::move(challenges.front());
}

std::string digest_hash_hex(DigestAlgorithm algorithm, std::string_view bytes) {
  // The qualified enum selects the hash function, while the parameter's enum also has the session
  // variants. Those use the same hash and differ only in how digest_authorization_header builds
  // ha1.
  const auto hash = is_sha256_family(algorithm) ? corvanite::DigestAlgorithm::Sha256 : corvanite::DigestAlgorithm::Md5;
  return hex_encode(digest_bytes(hash, bytes));
}

// Undoes what parse_parameters does to a quoted value: a"b goes out as "a\"b".
std::string quote_digest_value(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

std::string digest_authorization_header(const DigestChallenge& challenge, std::string_view username,
                                        std::string_view password, std::string_view method, std::string_view uri,
                                        std::string_view body, std::string_view cnonce) {
  // Returns hex text, and the steps below join those hex strings, not raw hash bytes.
  const auto h = [&](std::string_view text) { return digest_hash_hex(challenge.algorithm, text); };
  const auto has_qop = [&](std::string_view wanted) {
    return std::find(challenge.qop.begin(), challenge.qop.end(), wanted) != challenge.qop.end();
  };
  // Plain "auth" wins when both are offered, so body is hashed only if "auth-int" is the sole
  // known choice. With neither, qop stays empty and the older response form is used.
  const std::string_view qop = has_qop("auth") ? "auth" : has_qop("auth-int") ? "auth-int" : "";

  const std::string realm = challenge.realm;
  std::string ha1 = h(std::string(username) + ":" + realm + ":" + std::string(password));
  // Session variants hash the first result again with both nonces.
  if (is_session_variant(challenge.algorithm)) {
    ha1 = h(ha1 + ":" + challenge.nonce + ":" + std::string(cnonce));
  }
  std::string a2 = std::string(method) + ":" + std::string(uri);
  if (qop == "auth-int") a2 += ":" + h(body);
  const std::string ha2 = h(a2);
  const std::string response =
      qop.empty() ? h(ha1 + ":" + challenge.nonce + ":" + ha2)
                  : h(ha1 + ":" + challenge.nonce + ":" + std::string(kNonceCount) + ":" + std::string(cnonce) + ":" +
                      std::string(qop) + ":" + ha2);
  // Only the name sent is hashed for userhash; ha1 above always uses the plain one.
  const std::string sent_username = challenge.userhash ? h(std::string(username) + ":" + realm) : std::string(username);

  std::string out = "Digest ";
  out += "username=" + quote_digest_value(sent_username);
  out += ", realm=" + quote_digest_value(realm);
  // The uri sent must be the same text that went into a2, since the server checks the response
  // against it.
  out += ", uri=" + quote_digest_value(uri);
  out += ", algorithm=" + std::string(digest_algorithm_name(challenge.algorithm));
  out += ", nonce=" + quote_digest_value(challenge.nonce);
  if (!qop.empty()) {
    out += ", nc=" + std::string(kNonceCount);
    out += ", cnonce=" + quote_digest_value(cnonce);
    out += ", qop=" + std::string(qop);
  }
  out += ", response=" + quote_digest_value(response);
  // Tests presence, not content, so an opaque that came empty is still returned.
  if (challenge.opaque) out += ", opaque=" + quote_digest_value(*challenge.opaque);
  if (challenge.userhash) out += ", userhash=true";
  return out;
}

}  // namespace corvanite::auth
