#pragma once
// Who sent a captured request and what happened, as the hit list shows them ("Stripe",
// "invoice.paid"): read from the request's header rows and body, never failing and
// changing nothing. Signature headers only identify the sender; their values play no part.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/models/rows.h"
#include "core/capture/body_kind.h"

namespace corvanite {

//! Request headers that name an event, in the order they are tried.
inline constexpr std::array<std::string_view, 8> kEventHeaders{
    "x-github-event", "x-gitlab-event",  "x-shopify-topic", "x-event-key",
    "ce-type",        "x-event-type",    "x-webhook-event", "x-event-name"};

//! Top-level body fields that name an event, in the order they are tried.
inline constexpr std::array<std::string_view, 8> kEventFields{"type",       "event",      "event_type", "eventType",
                                                              "topic",      "event_name", "eventName",  "trigger"};

struct SenderHeader {
  std::string_view header;
  std::string_view sender;
};

//! Request headers that identify their sender, in the order they are tried.
inline constexpr std::array<SenderHeader, 24> kSenderHeaders{{
    {"stripe-signature", "Stripe"},
    {"x-stripe-signature", "Stripe"},
    {"x-github-event", "GitHub"},
    {"x-github-delivery", "GitHub"},
    {"x-gitlab-event", "GitLab"},
    {"x-gitlab-token", "GitLab"},
    {"x-shopify-topic", "Shopify"},
    {"x-shopify-hmac-sha256", "Shopify"},
    {"x-twilio-signature", "Twilio"},
    {"x-slack-signature", "Slack"},
    {"paypal-transmission-id", "PayPal"},
    {"x-razorpay-signature", "Razorpay"},
    {"x-square-hmacsha256-signature", "Square"},
    {"x-square-signature", "Square"},
    {"linear-signature", "Linear"},
    {"x-zm-signature", "Zoom"},
    {"x-hubspot-signature", "HubSpot"},
    {"x-hubspot-signature-v3", "HubSpot"},
    {"x-amz-sns-message-type", "AWS SNS"},
    {"svix-id", "Svix"},
    {"x-event-key", "Bitbucket"},
    {"webhook-signature", "Standard Webhooks"},
    {"ce-specversion", "CloudEvents"},
    {"x-mailgun-signature", "Mailgun"},
}};

inline constexpr std::size_t kEventMaxChars = 80;
inline constexpr std::size_t kSourceMaxChars = 40;
//! A longer body gives no event from its fields.
inline constexpr std::size_t kEventBodyMaxBytes = 1'048'576;

//! The event: the first event header present (GitHub's with the body's `action` after a
//! "."); else the first event field that is a non-blank string of the JSON body's object
//! (or of the first element of an array body); else the first such row of a form body.
//! Clipped to 80 characters. Header names compare ignoring ASCII case, fields exactly.
//! The JSON body is walked at its top level only, without a tree or recursion.
std::optional<std::string> detect_event(std::span<const KeyValueRow> headers, std::string_view body,
                                        WebhookBodyKind kind);

//! The sender: the first row of kSenderHeaders whose header is present; else the first
//! piece of the User-Agent ("Browser" for "Mozilla/…"), clipped to 40 characters.
std::optional<std::string> detect_source(std::span<const KeyValueRow> headers);

}  // namespace corvanite
