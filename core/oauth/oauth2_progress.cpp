/*
 * Defines the JSON form of a sign-in's progress events and hands each event to whatever sink the
 * flow was given. No state is kept between events, so their order is up to the callers.
 */
#include "core/oauth/oauth2_progress.h"

#include <array>

#include "core/reader/record_table.h"

namespace corvanite {

const reader::RecordSpec<OAuth2Progress>& describe_record(reader::tag<OAuth2Progress>) {
  using reader::Presence;
  using P = OAuth2Progress;
  // `url` is optional in C++ but its key is Required, so an event without a URL is told by the
  // value and not by a missing key.
  static constexpr std::array kFields{
      // Two of the stages named are never sent; the text names every stage the type allows.
      CORV_FIELD(P, stage, Presence::Required, "`open_browser`, `waiting`, `exchanging`, `done` or `error`."),
      CORV_FIELD(P, message, Presence::Required),
      CORV_FIELD(P, url, Presence::Required, "Authorization URL to open (stage `open_browser`)."),
  };
  static constexpr reader::RecordSpec<OAuth2Progress> kSpec{
      "OAuth2Progress", kFields, "Progress of an interactive OAuth 2.0 flow, streamed to the UI."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(OAuth2Progress)

void emit_oauth2_progress(const OAuth2ProgressSink& sink, std::string_view stage, std::string_view message,
                          std::optional<std::string> url) {
  // Calling an empty `std::function` would throw, so a flow without a listener returns here.
  if (!sink) return;
  // The event is a temporary that ends with this call; a sink that delivers later must copy it.
  sink(OAuth2Progress{std::string(stage), std::string(message), std::move(url)});
}

}  // namespace corvanite
