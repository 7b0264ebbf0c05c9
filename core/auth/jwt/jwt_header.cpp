/*
 * Assembles a token header from the signing algorithm and the user's extra fields, letting through
 * only the fields it knows and checking their types. jwt_header_with merges the extras over the
 * defaults, converts the result to the reader's Value so that failures use the reader's messages,
 * and copies field by field in a fixed order; read_jwk does the same for an embedded key. Fields
 * that are not copied by name are dropped without an error.
 */
#include "core/auth/jwt/jwt_header.h"

#include <array>

#include "core/reader/json_parser.h"
#include "core/reader/messages.h"

namespace corvanite {

namespace {

using nlohmann::ordered_json;
using reader::Value;
using reader::ValueKind;
namespace msg = reader::msg;

using Failure = std::unexpected<std::string>;

constexpr std::array<std::string_view, 4> kKeyTypes{"EC", "RSA", "oct", "OKP"};
constexpr std::array<std::string_view, 4> kCurves{"P-256", "P-384", "P-521", "Ed25519"};
// Wider than the signing algorithms, because a JWK may describe an encryption key: the last three
// names are for RSA encryption.
constexpr std::array<std::string_view, 15> kKeyAlgorithms{
    "HS256", "HS384", "HS512", "ES256", "ES384", "RS256",  "RS384",   "RS512",
    "PS256", "PS384", "PS512", "EdDSA", "RSA1_5", "RSA-OAEP", "RSA-OAEP-256"};

//! The members of each key type, all required texts, in the order they are written.
std::span<const std::string_view> key_type_members(std::string_view kty) {
  static constexpr std::array<std::string_view, 3> kEc{"crv", "x", "y"};
  static constexpr std::array<std::string_view, 2> kRsa{"n", "e"};
  static constexpr std::array<std::string_view, 1> kOct{"k"};
  static constexpr std::array<std::string_view, 2> kOkp{"crv", "x"};
  if (kty == "EC") return kEc;
  if (kty == "RSA") return kRsa;
  if (kty == "oct") return kOct;
  // Reached for "OKP" only because read_jwk has already checked `kty` against kKeyTypes.
  return kOkp;
}

//! The last member of that key, null counting as absent.
const Value* present(const Value& object, std::string_view key) {
  const Value* v = object.find(key);
  return v == nullptr || v->is_null() ? nullptr : v;
}

// An absent or null member is skipped and succeeds, so callers that require it must test for it. A
// member of another type is an error and is not dropped.
std::expected<void, std::string> copy_text(const Value& object, std::string_view key, ordered_json& out) {
  const Value* v = present(object, key);
  if (v == nullptr) return {};
  if (!v->is_string()) return Failure(msg::invalid_type(*v, msg::kString));
  out[std::string(key)] = v->text;
  return {};
}

std::expected<void, std::string> copy_texts(const Value& object, std::string_view key, ordered_json& out) {
  const Value* v = present(object, key);
  if (v == nullptr) return {};
  if (!v->is_array()) return Failure(msg::invalid_type(*v, msg::kSequence));
  // The list is filled completely before it is stored, so a bad item leaves `out` untouched. An
  // empty array is kept as an empty array.
  auto list = ordered_json::array();
  for (const Value& item : v->items) {
    if (!item.is_string()) return Failure(msg::invalid_type(item, msg::kString));
    list.push_back(item.text);
  }
  out[std::string(key)] = std::move(list);
  return {};
}

// Matches letter case exactly, so "ec" is not accepted for "EC". When `required` is false, an
// absent or null member succeeds and writes nothing.
std::expected<void, std::string> copy_name(const Value& object, std::string_view key,
                                           std::span<const std::string_view> names, ordered_json& out,
                                           bool required) {
  const Value* v = present(object, key);
  if (v == nullptr) {
    if (required) return Failure(msg::missing_field(key));
    return {};
  }
  if (!v->is_string()) return Failure(msg::invalid_type(*v, msg::kString));
  bool known = false;
  for (std::string_view name : names) known = known || name == v->text;
  if (!known) return Failure(msg::unknown_variant(v->text, names));
  out[std::string(key)] = v->text;
  return {};
}

// The order of the copies fixes both the order of the output and which error comes first: a `use`
// that is not text is reported before a missing `kty`. For example,
// {"k":"abc","kty":"oct","foo":1} becomes {"kty":"oct","k":"abc"}.
std::expected<ordered_json, std::string> read_jwk(const Value& v) {
  if (!v.is_object()) return Failure(msg::invalid_type(v, "struct Jwk"));
  ordered_json key = ordered_json::object();
  CORV_TRY(copy_text(v, "use", key));
  CORV_TRY(copy_texts(v, "key_ops", key));
  CORV_TRY(copy_name(v, "alg", kKeyAlgorithms, key, false));
  for (std::string_view name : {"kid", "x5u"}) CORV_TRY(copy_text(v, name, key));
  CORV_TRY(copy_texts(v, "x5c", key));
  for (std::string_view name : {"x5t", "x5t#S256"}) CORV_TRY(copy_text(v, name, key));
  // Must come before the next line, which reads the value back from `key` and relies on it being a
  // known name.
  CORV_TRY(copy_name(v, "kty", kKeyTypes, key, true));
  const std::string kty = key["kty"];
  for (std::string_view member : key_type_members(kty)) {
    // copy_text treats an absent member as success, so the required members are tested here first.
    if (present(v, member) == nullptr) return Failure(msg::missing_field(member));
    if (member == "crv") CORV_TRY(copy_name(v, member, kCurves, key, true));
    else CORV_TRY(copy_text(v, member, key));
  }
  return key;
}

}  // namespace

std::expected<ordered_json, std::string> jwt_header_with(std::string_view alg, const ordered_json& extra) {
  ordered_json merged = {{"typ", "JWT"}, {"alg", alg}};
  for (const auto& [key, value] : extra.items()) {
    // The user's `alg` is ignored, so the header cannot name another algorithm than the one that
    // signs.
    if (key == "alg") continue;
    // An extra `typ` replaces the default "JWT", and a null one removes the field, since copy_text
    // counts null as absent.
    merged[key] = value;
  }
  auto converted = reader::value_from_json(merged);
  if (!converted) return Failure(converted.error().message);
  const Value& fields = *converted;

  ordered_json header = ordered_json::object();
  CORV_TRY(copy_text(fields, "typ", header));
  header["alg"] = alg;
  for (std::string_view name : {"cty", "jku"}) CORV_TRY(copy_text(fields, name, header));
  // A null `jwk` is left out like any other null field; one that is present but malformed fails
  // the whole header.
  if (const Value* jwk = present(fields, "jwk")) header["jwk"] = CORV_TRY(read_jwk(*jwk));
  for (std::string_view name : {"kid", "x5u"}) CORV_TRY(copy_text(fields, name, header));
  CORV_TRY(copy_texts(fields, "x5c", header));
  for (std::string_view name : {"x5t", "x5t#S256"}) CORV_TRY(copy_text(fields, name, header));
  return header;
}

}  // namespace corvanite
