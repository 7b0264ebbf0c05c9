#pragma once
// A small PEM reader: the labelled base64 sections of a file, in order, decoded to DER.
// Its error texts are what configuration messages quote after the colon.

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/util/checked_file.h"

namespace corvanite {

struct PemSection {
  std::string label;  //!< "CERTIFICATE", "PRIVATE KEY", …
  std::string der;
};

//! Errors carry the reader's own text only ("missing section end marker: …").
Result<std::vector<PemSection>> parse_pem_text(std::string_view text);

//! Why a PEM file was not read, as configuration messages quote it: "I/O error: <system
//! text>" for a failed open or read, else the check's reason ("it is a FIFO, not a
//! regular file").
std::string pem_read_fault_text(const FileFault& fault);

}  // namespace corvanite
