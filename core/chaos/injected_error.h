#pragma once
// The answer chaos gives in the server's place: a compact JSON body naming the status and
// its reason, with its own headers.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanite {

//! A header of an answer: name, value.
using ChaosHeaderPair = std::pair<std::string, std::string>;

//! The status's registered reason phrase, or "Error" for a code outside 100..999 or one
//! without a phrase.
std::string_view injected_error_reason(std::uint16_t status);

//! {"error":"Service Unavailable","status":503,"chaos":true,"message":"Injected by
//! Corvanite Chaos Mode (503 Service Unavailable)"}, compact, keys in that order.
std::string injected_error_body(std::uint16_t status);

//! Content-Type application/json, then Retry-After "1" for 429 or "5" for 503.
std::vector<ChaosHeaderPair> injected_error_headers(std::uint16_t status);

}  // namespace corvanite
