#pragma once
// A small PEM reader: the labelled base64 sections of a file, in order, decoded to DER.
// Its error texts are what configuration messages quote after the colon.

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace corvanite {

struct PemSection {
  std::string label;  //!< "CERTIFICATE", "PRIVATE KEY", …
  std::string der;
};

//! Errors carry the reader's own text only ("I/O error: …", "missing section end marker: …").
Result<std::vector<PemSection>> read_pem_file(const std::string& path);
Result<std::vector<PemSection>> parse_pem_text(std::string_view text);

}  // namespace corvanite
