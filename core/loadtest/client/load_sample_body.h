#pragma once
// How much of an answer's body a load test keeps for a sample, and the sample's body made
// from it. A sample shows the body's first kLoadKeptBodyBytes bytes; while the request's
// mask masks answers, the client keeps as many more bytes as a secret that starts in them
// may reach past them (the longest form of a secret the mask looks for, less one), so that
// such a secret is masked whole before the sample is cut, never left half-shown at the cut.

#include <cstddef>
#include <string>
#include <string_view>

namespace corvanite {

class StorageMask;

//! The bytes of a body the client keeps for a request masked by `mask` (may be null).
std::size_t load_kept_body_bytes(const StorageMask* mask);

//! The sample's body bytes from the kept ones: the first kLoadKeptBodyBytes bytes with
//! the mask's secrets masked, one that starts in them masked whole.
std::string load_sample_body(std::string_view kept, const StorageMask* mask);

}  // namespace corvanite
