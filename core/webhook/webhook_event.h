#pragma once
// What the subscribers of the webhook feed receive: the hits of one stored batch, or the
// receiver's new status. Written and described only; events are never read back.

#include <string>
#include <variant>
#include <vector>

#include "core/reader/json_writer.h"
#include "core/reader/record_reader.h"
#include "core/webhook/records.h"

namespace corvanite {

//! The `hits` event: the hits of one batch, already stored, oldest first.
struct WebhookHitsEvent {
  std::vector<WebhookHitSummary> hits;
  bool operator==(const WebhookHitsEvent&) const = default;
};

//! The `status` event: the receiver started, stopped, failed to start or changed settings.
struct WebhookStatusEvent {
  WebhookServerStatus status;
  bool operator==(const WebhookStatusEvent&) const = default;
};

//! Told apart by `type`.
using WebhookEvent = std::variant<WebhookHitsEvent, WebhookStatusEvent>;

CORV_DECLARE_RECORD(WebhookHitsEvent);
CORV_DECLARE_RECORD(WebhookStatusEvent);

//! One object, `type` first, then the variant's fields; written and described only (never
//! read back).
CORV_DECLARE_UNION(WebhookEvent);

//! The compact JSON text of one event, as a subscriber's channel carries it.
std::string webhook_event_json(const WebhookEvent& event);

}  // namespace corvanite
