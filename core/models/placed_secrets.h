#pragma once
// Where template resolution put secret values into a text: the offset of each and the
// bytes it put there. The stored copy of a request masks these spans whole, whatever
// their length, and leaves the same bytes elsewhere as written.

#include <cstddef>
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
  std::vector<RowSecrets> headers;  //!< by index of the header rows
  PlacedSecrets body;

  bool operator==(const RequestPlacedSecrets&) const = default;
};

}  // namespace corvanite
