#pragma once
// Reading an OpenAPI document's references and building example values from its schemas,
// shared by the mock routes and the collection importer. The document is the value tree
// that the JSON and YAML front ends give; nothing here reads files, and a reference into
// another file is left as written.
//
// Documents can be large (thousands of paths and schemas), so the members of big objects
// that references point into are indexed once, on their first lookup, instead of being
// scanned per reference.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/reader/value.h"

namespace corvanite::mock_chaos {

//! One document and the member indexes of its big objects. The document must outlive it.
//! Not for use from two threads at once (the indexes are built while reading).
class OpenapiDocument {
 public:
  explicit OpenapiDocument(const reader::Value& root) : root_(root) {}

  const reader::Value& root() const { return root_; }

  //! The member of that key (the last one of a repeated key), or nullptr when the value
  //! is not an object or has none.
  const reader::Value* member(const reader::Value& object, std::string_view key) const;

  //! The value an RFC 6901 pointer names ("/"-separated tokens, "~1" for "/", "~0" for "~",
  //! decimal array indexes, the empty pointer for the whole document), or nullptr.
  const reader::Value* at_pointer(std::string_view pointer) const;

 private:
  const reader::Value& root_;
  mutable std::unordered_map<const reader::Value*, std::unordered_map<std::string_view, const reader::Value*>> index_;
};

//! The value that `value` stands for after following its chain of in-document `$ref`s, at
//! most 8 in all. A value that is no such reference, a `$ref` that is not a text, is empty,
//! does not start with "#" or names nothing: the value reached so far. Never a copy.
const reader::Value& resolve_openapi_ref(const OpenapiDocument& document, const reader::Value& value);

//! What one generated example may hold. Chains of referenced schemas, each with up to 60
//! properties, can otherwise ask for 60^8 values from a few lines of document; past the
//! budget every value still to be built is null (an object still lists its keys).
struct ExampleBudget {
  std::uint32_t nodes = 10'000;      //!< values built or copied
  std::size_t text_bytes = 1 << 20;  //!< bytes of texts and member keys
  bool spent() const { return nodes == 0 || text_bytes == 0; }
};

//! The fixed example web address and e-mail address of generated strings.
inline constexpr std::string_view kExampleUrl = "https://example.com";
inline constexpr std::string_view kExampleEmail = "user@example.com";

//! An example value for `schema`; null when nothing can be said. Never fails.
//! `path_params`: names of the operation's path parameters (a property named like one,
//! ignoring ASCII case, becomes its "{{request.path.<name>}}" placeholder; empty for the
//! importer). `property`: the key the value will sit under in its parent object. `depth`
//! beyond 8 gives null. `ref_stack`: the `$ref` texts being expanded (a repeated one gives
//! null); the first caller passes an empty list.
reader::Value schema_example_value(const OpenapiDocument& document, std::span<const std::string> path_params,
                                   const reader::Value& schema, std::optional<std::string_view> property,
                                   unsigned depth, std::vector<std::string>& ref_stack, ExampleBudget& budget);

//! The marker put in front of a numeric path placeholder so that the rendered body shows
//! it without quotes.
inline constexpr std::string_view kRawValueMarker = "__QRX_RAW__";

}  // namespace corvanite::mock_chaos
