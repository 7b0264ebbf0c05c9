#pragma once
// The copy of a send that is written anywhere lasting (history and its body files, the
// latest response kept for chaining, a flow run's record, a load test's kept rows and
// samples). One mask per send, and every stored copy goes through it:
// - a known secret is one the send used: a secret its templates resolved or its
//   pre-request script read, a credential the auth step placed or a keychain value read
//   for it, a typed credential header's value; other secrets are not known to it;
// - a secret is looked for in every form it is written in (secret_forms.h): its bytes,
//   percent-encoded, form-encoded, JSON-escaped as common writers escape it, in base64 and
//   hex, each as a URL, a form body and a header write it;
// - where the send placed a secret, it is masked whole, whatever its length: the spans its
//   templates filled, the auth step's header rows and query parameters, a credential
//   header's value (a Cookie header pair by pair);
// - in what a script added or changed (a request it sent: all of it), each secret the
//   script read is masked where it stands whole (whole_secret_places.h): a path segment, a
//   query value, a header value, a form value, a JSON string;
// - elsewhere only a known secret of kLongSecretBytes or more is masked (and a typed
//   cookie value that long), in any of its forms; shorter ones cannot be told from words;
// - what the server answered is kept as sent but for those long secrets in a text body
//   (one of a textual type, also in the bytes of its declared charset: UTF-32, a
//   single-byte one, Shift_JIS, ISO-2022-JP and the like; and in UTF-16 whatever it
//   declares, secret_scrub_answer.h) or its header rows: each form found is replaced by the
//   mask, every other byte stays as it came. The cookies it set stay as it set them (the
//   cookie jar keeps them anyway), and a body of any other type is never changed. A URL
//   the server chose (after a redirect) is the server's text too, but for the send's own
//   query pairs and path segments in it.
// The in-memory result that goes back to the caller keeps everything.

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/http/execution_result.h"
#include "core/http/secret_forms.h"
#include "core/http/secret_scrub.h"
#include "core/http/secret_scrub_answer.h"
#include "core/models/placed_secrets.h"
#include "core/models/request_tab.h"
#include "core/models/rows.h"

namespace corvanite {

inline constexpr std::string_view kMaskedValue = "********";
//! The value a header row that the auth step added is stored with.
inline constexpr std::string_view kRedactedAuthValue = "<redacted by Corvanite auth>";

//! What one send knows to be secret, and where it put its secrets.
struct SendSecrets {
  std::vector<std::string> values;        //!< its known secrets
  std::vector<std::string> header_names;  //!< headers whose values the auth step set (an API key header)
  std::vector<std::string> query_params;  //!< "name=value" the auth step appended, as written into the URL
  RequestPlacedSecrets placed;            //!< where its templates put secrets
  ScriptReadSecrets script;               //!< what its pre-request script read, and wrote
};

//! What the stores keep of a response.
struct StoredResponse {
  std::vector<KeyValueRow> headers;
  std::vector<CookieEntry> cookies;
  std::shared_ptr<const std::string> body = std::make_shared<const std::string>();  //!< the result's own when unchanged
  std::optional<std::string> body_sha256;  //!< of `body`: the result's while `body` is its bytes
};

//! True for a header whose value is a credential: `authorization`, `proxy-authorization`,
//! `cookie`, `x-amz-security-token` or one of `extra_names` (any case, trimmed).
bool is_credential_header(std::string_view name, const std::vector<std::string>& extra_names = {});

//! Whether an answer body is text to the mask: a textual content type (text/*, JSON, XML,
//! JavaScript, YAML, GraphQL, form data), whatever its charset and bytes.
bool is_text_answer(std::string_view content_type);

class StorageMask {
 public:
  //! `typed_rows`: the request's header rows as written and as sent. Their credential
  //! header values are known secrets too (whole, and without a scheme word: "Bearer x"
  //! and "x"); a Cookie header's values are not, but one of kLongSecretBytes or more is
  //! masked wherever it appears (the caller leaves out the rows of cookies the jar sent).
  StorageMask(SendSecrets secrets, std::initializer_list<const std::vector<KeyValueRow>*> typed_rows);

  //! The URL the send wrote, as it went out (`url`, serialised). `written` is the
  //! request's URL as resolved, where the placed spans are: they are masked in the form
  //! they took in `url`.
  std::string request_url(std::string_view url, std::string_view written) const;
  //! A URL the server chose (the final one after a redirect) after the send went to
  //! `sent` (written as `written`): the server's text, but for the long secrets and for
  //! each query pair and path segment that is one of the send's own masked in `sent`
  //! (where it placed a secret: a template's span, the auth step's parameter, a script's
  //! secret), which is masked as it is there.
  std::string server_url(std::string_view url, std::string_view sent, std::string_view written) const;
  //! The request's header rows as resolved (placed spans by row index): rows the auth step
  //! added redacted, credential headers masked.
  std::vector<KeyValueRow> request_headers(const std::vector<KeyValueRow>& rows) const;
  //! A raw body's text as resolved (a file body's path).
  std::string request_body(std::string_view body) const;
  //! The body that went out for `tab` (as prepared) by its body mode: raw and file bodies
  //! by their text, none as empty, URL-encoded rows encoded, form rows as the multipart
  //! body `sent` was (its boundary; a file part without its content), GraphQL as its
  //! payload. Secrets are masked where they were placed, in the form they went out.
  std::string request_body(const RequestTabState& tab, std::string_view sent) const;
  //! The response: header rows, cookies set and body.
  StoredResponse response(const HttpExecutionResult& result) const;
  //! A text taken from the answer (part of its body, a value read from it) as a store
  //! keeps it: the long secrets masked.
  std::string answer_text(std::string_view text) const;
  //! The places answer_text masks in `text` (an undeclared reading), in order.
  std::vector<MaskedPlace> answer_places(std::string_view text) const;
  //! Whether answer_text can change anything (the send knows a long secret).
  bool masks_answers() const { return !long_secrets_.empty(); }
  //! Every written form of each long secret (each at least kLongSecretBytes long): the
  //! patterns a run's record, a text in UTF-8, takes in for this send.
  const std::vector<std::string>& long_secret_forms() const { return long_text_forms_; }
  //! The bytes of the longest form answer_text looks for (one in UTF-16); 0 for none.
  std::size_t longest_answer_form() const { return long_secrets_.longest_form(); }
  //! Every written form of every secret the send knows, of any length: for a text made of
  //! the send's own words (its failure message).
  const std::vector<std::string>& every_secret_form() const { return every_form_; }
  //! Every secret the send knows, of any length: its own values and those its script read.
  const SendSecrets& secrets() const { return secrets_; }

 private:
  bool is_credential(std::string_view name) const { return is_credential_header(name, secrets_.header_names); }
  //! `text` (one of the send's own, in UTF-8) with the long secrets masked (as it is when
  //! none occurs).
  void scrub_long(std::string& text) const;
  //! `text` (a header's or a form row's name or value that the script wrote) masked whole
  //! when it is a short secret the script read.
  void mask_whole_script_field(std::string& text) const;
  //! `body` (a body's text as resolved) with its placed spans masked, and where the
  //! script changed it, each short secret the script read where it stands whole.
  std::string masked_body_text(std::string_view body) const;
  //! Form rows with the long secrets masked in their names and values, before they are
  //! encoded (a value the script encoded already is encoded again).
  template <class Row>
  std::vector<Row> scrubbed_rows(std::vector<Row> rows) const;
  //! `out.body` with the long secrets masked when `content_type` is textual, also in the
  //! bytes of its declared charset.
  void mask_answer_body(std::string_view content_type, StoredResponse& out) const;

  SendSecrets secrets_;
  std::vector<std::string> long_text_forms_;     //!< the written forms of the long secrets
  std::vector<std::string> every_form_;          //!< see every_secret_form
  std::vector<std::string> script_short_forms_;  //!< the written forms of the short secrets the script read
  AnswerScrubber long_secrets_;                  //!< of long_text_forms_, also in UTF-16
};

}  // namespace corvanite
