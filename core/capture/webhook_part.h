#pragma once
// One part of a multipart/form-data body as the inspector lists it: its name, file name,
// type, size, the beginning of its text and its own headers.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/models/rows.h"

namespace corvanite {

//! Bytes of a part's content kept as its `text`.
inline constexpr std::size_t kPartTextMaxBytes = 65'536;

//! One part of a `multipart/form-data` body.
struct WebhookPart {
  std::string name;                         //!< the form-field name; empty when the part has none
  std::optional<std::string> filename;      //!< the file name the sender gave
  std::optional<std::string> content_type;  //!< the part's Content-Type, written back canonically
  std::uint32_t size = 0;                   //!< content bytes, saturating at 4294967295
  std::optional<std::string> text;          //!< the content of a text-like UTF-8 part, up to 64 KiB
  bool text_truncated = false;              //!< `text` holds only the content's first 65,536 bytes or fewer
  std::vector<KeyValueRow> headers;         //!< the part's header lines, names in lower case

  bool operator==(const WebhookPart&) const = default;
};

CORV_DECLARE_RECORD(WebhookPart);

}  // namespace corvanite
