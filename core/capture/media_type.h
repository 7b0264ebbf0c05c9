#pragma once
// Media types of captured requests: a Content-Type value read into its type, subtype and
// parameters (RFC 9110 §8.3.1) and written back, and the families of JSON and XML types.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanite {

struct MediaTypeParameter {
  std::string name;   //!< lower-case
  std::string value;  //!< unquoted, escapes resolved
};

struct MediaType {
  std::string type;     //!< lower-case
  std::string subtype;  //!< lower-case
  std::vector<MediaTypeParameter> parameters;  //!< in the order written

  //! The value of the last parameter of that (lower-case) name: a repeated parameter is
  //! read as its last writing.
  std::optional<std::string_view> parameter(std::string_view name) const;
};

//! Reads `type/subtype *(; name=value)`, with white space around each piece, empty
//! parameters (`;;`) skipped, values as tokens or quoted strings. An unquoted value may
//! also hold the separators that senders put in boundaries unquoted (`=`, `/`, `:`, `?`,
//! `(`, `)`, `,`), but no blank, quote or control byte. Nothing when the text is not such
//! a media type.
std::optional<MediaType> parse_media_type(std::string_view text);

//! The canonical writing: `type/subtype`, then `; name=value` per parameter, a value that
//! is not a token quoted with `"` and `\` escaped.
std::string media_type_text(const MediaType& media_type);

//! application/json, text/json, application/x-ndjson and every type ending in "+json";
//! `essence` as mime_essence gives it.
bool is_json_media_type(std::string_view essence);

//! text/xml, application/xml and every type ending in "+xml".
bool is_xml_media_type(std::string_view essence);

}  // namespace corvanite
