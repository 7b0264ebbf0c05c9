#pragma once
// HTTP Digest answers (RFC 7616, with RFC 2617's form when no quality of protection is
// offered): finding and parsing the Digest challenges among a 401's WWW-Authenticate
// values, choosing the one to answer (SHA-256 family first), and writing the
// Authorization value. Pure functions: no state, no I/O, any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanite::auth {

//! The hash a challenge names; the `-sess` variants fold the nonces into HA1.
enum class DigestAlgorithm { Md5, Md5Sess, Sha256, Sha256Sess };

//! "MD5", "MD5-sess", "SHA-256" or "SHA-256-sess": the name written into the header.
std::string_view digest_algorithm_name(DigestAlgorithm algorithm);

//! One parsed Digest challenge.
struct DigestChallenge {
  std::string realm;              //!< unquoted, escapes removed
  std::string nonce;
  std::vector<std::string> qop;   //!< split at commas, trimmed, ASCII lower-cased, empty pieces dropped
  std::optional<std::string> opaque;  //!< present even when empty
  bool userhash = false;          //!< the parameter was "true" in any letter case
  DigestAlgorithm algorithm = DigestAlgorithm::Md5;
  bool operator==(const DigestChallenge&) const = default;
};

//! Every usable Digest challenge among `values` (WWW-Authenticate values in header
//! order), in header order and, within a value, in text order.
std::vector<DigestChallenge> find_digest_challenges(const std::vector<std::string>& values);

//! Stable preference order: the SHA-256 family before the MD5 family; within a family the
//! given order stays.
void sort_digest_challenges(std::vector<DigestChallenge>& challenges);

//! The challenge to answer among `values`, or nothing when none is usable.
std::optional<DigestChallenge> answer_digest_challenge(const std::vector<std::string>& values);

//! Lower-case hex digest of `bytes` with the family's hash (MD5 or SHA-256).
std::string digest_hash_hex(DigestAlgorithm algorithm, std::string_view bytes);

//! `text` as a quoted string: backslashes doubled, double quotes escaped, wrapped in quotes.
std::string quote_digest_value(std::string_view text);

//! The complete Authorization value ("Digest username=…"). Nonce count "00000001";
//! qop "auth" preferred over "auth-int"; never fails. Control characters pass through
//! unchanged: the sender refuses such a value.
std::string digest_authorization_header(const DigestChallenge& challenge, std::string_view username,
                                        std::string_view password, std::string_view method, std::string_view uri,
                                        std::string_view body, std::string_view cnonce);

}  // namespace corvanite::auth
