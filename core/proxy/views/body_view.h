#pragma once
// A captured body made ready for the inspector: its content coding undone, its kind
// recognised, and at most 256 KiB of text (pretty JSON, re-indented XML, the text, or a
// hex dump). The
// reading for display is the captured webhook bodies' (core/capture), the
// decoding the HTTP client's (core/http/decoding).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/error.h"
#include "core/models/rows.h"
#include "core/reader/record_reader.h"
#include "core/capture/body_kind.h"

namespace boost::asio {
class thread_pool;
}

namespace corvanite {

struct ProxyBodyView {
  std::uint32_t size = 0;    //!< bytes on the wire
  std::uint32_t stored = 0;  //!< bytes kept by the capture, saturated
  WebhookBodyKind kind = WebhookBodyKind::Empty;
  std::string content_encoding;  //!< trimmed, ASCII lower case; empty without one
  std::optional<std::string> decode_error;
  std::string text;
  bool truncated = false;
  bool is_binary = false;
  std::optional<std::string> json_error;
  //! "Could not pretty-print the XML (…); showing the raw text." when an XML body's
  //! markup did not read; `text` is then the body as it came.
  std::optional<std::string> xml_error;
  bool operator==(const ProxyBodyView&) const = default;
};

CORV_DECLARE_RECORD(ProxyBodyView);

//! A decoded view shows at most this much of a compressed body: an 8 MiB capture that
//! inflates without end stops here, and the view says it is cut.
inline constexpr std::uint64_t kBodyViewMaxDecodedBytes = 67'108'864;

//! The content coding of a side: the first `content-encoding` row (name in any case,
//! enabled or not), trimmed and lower-cased; empty without one.
std::string body_content_encoding(const std::vector<KeyValueRow>& headers);

//! One side's view from its stored bytes, its header rows, its content type and its size
//! on the wire. The decoding and the text are built on `pool`. Fails only when that work
//! cannot deliver its result (Internal "Worker task failed: …"); a body that does not
//! decode or parse is shown, never refused.
boost::asio::awaitable<Result<ProxyBodyView>> build_proxy_body_view(boost::asio::thread_pool& pool,
                                                                     std::string stored,
                                                                     std::vector<KeyValueRow> headers,
                                                                     std::string content_type, std::uint32_t size);

}  // namespace corvanite
