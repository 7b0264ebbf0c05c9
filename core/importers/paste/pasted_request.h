#pragma once
// What a paste answers: what the text was recognised as, the new request, a one-line
// summary, the parts that were not carried over and the shell variables that became
// `{{NAME}}` references; and the last step every recognised paste goes through.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/models/request_tab.h"
#include "core/reader/record_reader.h"

namespace corvanite::importers {

enum class PasteSource : std::uint8_t { Curl, Grpcurl, Wscat, Websocat, MosquittoPub, MosquittoSub, Httpie, Fetch, Url };
inline constexpr std::array<std::string_view, 9> kPasteSourceNames{
    "curl", "grpcurl", "wscat", "websocat", "mosquitto_pub", "mosquitto_sub", "httpie", "fetch", "url"};
constexpr reader::EnumSpec describe_enum(reader::tag<PasteSource>) {
  return {"PasteSource", kPasteSourceNames, "What a pasted text was recognised as."};
}

//! The display name of a source: "cURL", "HTTPie", "URL", else the program's own name.
std::string_view source_label(PasteSource source);

struct PastedRequest {
  PasteSource source = PasteSource::Curl;
  std::string source_label;
  RequestTabState request;
  std::string summary;
  std::vector<std::string> warnings;   //!< each text once, in the order of first addition
  std::vector<std::string> variables;  //!< bare names, each once, in order of first occurrence
};

CORV_DECLARE_RECORD(PastedRequest);

//! The ordered warning list of one import: each text stands once, in the order of its
//! first addition. The test for an earlier equal text is a hash look-up, so that a paste
//! naming a hundred thousand files stays a linear pass.
class WarningList {
 public:
  using const_iterator = std::vector<std::string>::const_iterator;
  using iterator = const_iterator;

  WarningList() = default;
  WarningList(std::initializer_list<std::string_view> texts) {
    for (std::string_view text : texts) add(std::string(text));
  }
  //! Appends the text unless an equal text is already listed.
  void add(std::string text) {
    if (seen_.insert(text).second) texts_.push_back(std::move(text));
  }
  bool empty() const { return texts_.empty(); }
  std::size_t size() const { return texts_.size(); }
  void clear() {
    texts_.clear();
    seen_.clear();
  }
  auto begin() const { return texts_.begin(); }
  auto end() const { return texts_.end(); }
  const std::vector<std::string>& texts() const { return texts_; }
  std::vector<std::string> take() && { return std::move(texts_); }

  bool operator==(const WarningList& other) const { return texts_ == other.texts_; }
  friend bool operator==(const WarningList& list, const std::vector<std::string>& texts) { return list.texts_ == texts; }

 private:
  std::vector<std::string> texts_;
  std::unordered_set<std::string> seen_;
};

//! Appends the text unless an equal text is already listed.
void push_warning(WarningList& warnings, std::string_view text);
void push_warning(WarningList& warnings, std::string&& text);

//! At most `max_chars` characters (scalar values): a longer text keeps its first
//! max_chars - 1 characters and gets "…".
std::string truncate_with_ellipsis(std::string_view text, std::size_t max_chars);

//! The method or protocol with the URL, then headers, body, authentication and network
//! options, joined by " · ".
std::string summarize_request_tab(const RequestTabState& request);

//! The answer of a recognised paste: the variables warning last, the label, the summary.
//! A `$keychain:` reference that arrived in the text (an auth secret, the certificate
//! passphrase, the proxy password) is blanked with a warning: Send would resolve it and
//! hand the user's stored secret to whatever host the pasted command names.
PastedRequest finish_pasted_request(PasteSource source, RequestTabState request, WarningList warnings,
                                    std::vector<std::string> variables);

}  // namespace corvanite::importers
