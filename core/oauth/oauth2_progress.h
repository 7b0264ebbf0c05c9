#pragma once
// The progress events of an interactive OAuth 2.0 flow and the sink they go to. The flow
// sends "open_browser" (with the authorization URL) and "exchanging"; the command that
// runs it sends "done" once the token is stored.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/reader/record_reader.h"

namespace corvanite {

//! Progress of an interactive OAuth 2.0 flow, streamed to the UI (its fields' documentation
//! is in its field table).
struct OAuth2Progress {
  std::string stage;
  std::string message;
  std::optional<std::string> url;
  bool operator==(const OAuth2Progress&) const = default;
};

CORV_DECLARE_RECORD(OAuth2Progress);

//! Where a flow's progress goes; empty: nowhere. It may be called any number of times from
//! the flow's task and never fails (a sink that cannot deliver drops the event).
using OAuth2ProgressSink = std::function<void(const OAuth2Progress&)>;

//! Calls the sink once with that event; does nothing without a sink.
void emit_oauth2_progress(const OAuth2ProgressSink& sink, std::string_view stage, std::string_view message,
                          std::optional<std::string> url = std::nullopt);

}  // namespace corvanite
