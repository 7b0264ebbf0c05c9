#pragma once
// Where template resolution put secret values into a text: the offset of each and the
// bytes it put there. The stored copy of a request masks these spans whole, whatever
// their length, and leaves the same bytes elsewhere as written.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace corvanite {

struct PlacedSecret {
  std::size_t offset = 0;  //!< into the resolved text
  std::string value;       //!< the bytes placed there

  bool operator==(const PlacedSecret&) const = default;
};

//! In order of their offsets; they do not overlap.
using PlacedSecrets = std::vector<PlacedSecret>;

//! The secrets placed into one header row's key and value.
struct RowSecrets {
  PlacedSecrets key;
  PlacedSecrets value;

  bool operator==(const RowSecrets&) const = default;
};

//! Where templates put secrets into the parts of a request that are stored.
struct RequestPlacedSecrets {
  PlacedSecrets url;
  //! The length of the URL the spans of `url` are in: a URL that has grown or shrunk in
  //! front of them since (an address alias expanded) has them shifted by the difference.
  std::size_t url_bytes = 0;
  std::vector<RowSecrets> headers;  //!< by index of the header rows
  PlacedSecrets body;
  std::vector<RowSecrets> url_encoded;  //!< by index of the URL-encoded rows
  std::vector<RowSecrets> form_data;    //!< by index of the form rows
  PlacedSecrets graphql_variables;

  bool operator==(const RequestPlacedSecrets&) const = default;
};

//! The secret variables a script read, and what of the request it added or changed (a
//! pre-request script's changes, or the whole of a request a script sent): there each is
//! masked whole, whatever its length and whatever characters it holds.
struct ScriptReadSecrets {
  std::vector<std::string> values;
  //! The URL as the script left it, when the script changed it, and where the change is:
  //! the bytes after its first `url_kept_front` and before its last `url_kept_back`, which
  //! it kept of the URL it was given.
  std::optional<std::string> url_written;
  std::size_t url_kept_front = 0;
  std::size_t url_kept_back = 0;
  std::vector<bool> headers;      //!< by index of the header rows: added or changed
  bool body = false;              //!< the body text changed
  //! Where in the body as the script left it (`body_bytes` long) the change is: the bytes
  //! after the first `body_kept_front` and before the last `body_kept_back`, which it kept.
  std::size_t body_bytes = 0;
  std::size_t body_kept_front = 0;
  std::size_t body_kept_back = 0;
  std::vector<bool> url_encoded;  //!< by index of the URL-encoded rows
  std::vector<bool> form_data;    //!< by index of the form rows

  bool operator==(const ScriptReadSecrets&) const = default;
};

}  // namespace corvanite
