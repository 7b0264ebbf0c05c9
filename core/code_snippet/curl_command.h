#pragma once
// A prepared request written as a curl command line that sends what Send sends.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/pipeline/prepare.h"

namespace corvanite::pipeline {

//! The argument between single quotes, each `'` in it written `'\''`: POSIX shells take
//! every byte inside literally.
std::string shell_quote(std::string_view text);

//! The seconds of a timeout for `--max-time`: three decimals, trailing zeros and then a
//! trailing point removed (1500 -> "1.5", 30000 -> "30", 1 -> "0.001").
std::string timeout_seconds_text(std::uint32_t timeout_ms);

//! The command, its parts joined by " \\\n  ". Never fails. Where curl would read the
//! request's own text differently from the engine, the text is written in the form the
//! engine sends: the URL as its serialisation, url-encoded keys already encoded, form
//! values with `\` and `"` escaped, and `--head` for a HEAD without data.
std::string build_curl_command(const PreparedRequest& prepared);

}  // namespace corvanite::pipeline
