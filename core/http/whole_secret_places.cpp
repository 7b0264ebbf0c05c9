#include "core/http/whole_secret_places.h"

#include <algorithm>

namespace corvanite {

namespace {

constexpr std::string_view kBlanks = " \t\r\n";

std::string_view blank_trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

bool overlaps(std::size_t part_begin, std::size_t part_end, std::size_t begin, std::size_t end) {
  return part_begin < end && part_end > begin;
}

//! The last of a set of separators before a place of a text, for places asked in rising
//! order: the text is read once however many places are asked.
class LastSeparator {
 public:
  LastSeparator(std::string_view text, std::string_view separators) : text_(text), separators_(separators) {}
  //! The position of the last separator before `at`, or npos.
  std::size_t before(std::size_t at) {
    for (; read_ < at && read_ < text_.size(); ++read_) {
      if (separators_.find(text_[read_]) != std::string_view::npos) last_ = read_;
    }
    return last_;
  }

 private:
  std::string_view text_;
  std::string_view separators_;
  std::size_t read_ = 0;
  std::size_t last_ = std::string_view::npos;
};

//! Calls `found(at)` for each place where `form` stands in `text`, in rising order.
template <class Found>
void each_place(std::string_view text, std::string_view form, Found found) {
  if (form.empty()) return;
  for (std::size_t at = text.find(form); at != std::string_view::npos; at = text.find(form, at + 1)) found(at);
}

}  // namespace

bool is_whole_secret(std::string_view text, const std::vector<std::string>& forms) {
  const std::string_view trimmed = blank_trimmed(text);
  return !trimmed.empty() && std::find(forms.begin(), forms.end(), trimmed) != forms.end();
}

void add_whole_url_places(MaskRuns& runs, std::string_view url, const std::vector<std::string>& forms,
                          std::size_t begin, std::size_t end) {
  if (begin >= end) return;
  const std::size_t fragment = std::min(url.find('#'), url.size());
  const std::size_t query_mark = url.substr(0, fragment).find('?');
  const std::size_t path_end = std::min(query_mark, fragment);
  // The path starts at the first "/" after the scheme's "://" (at the first "/" of a URL
  // that names no scheme).
  const std::size_t scheme = url.substr(0, path_end).find("://");
  const std::size_t path_start =
      std::min(url.find('/', scheme == std::string_view::npos ? 0 : scheme + 3), url.size());
  for (const std::string& form : forms) {
    LastSeparator pair_start(url, "&?");
    each_place(url, form, [&](std::size_t at) {
      if (at == 0) return;
      const std::size_t stop = at + form.size();
      const char before = url[at - 1];
      const bool at_end = stop == url.size();
      const char after = at_end ? '\0' : url[stop];
      std::size_t part_begin = at;
      bool whole = false;
      if (at - 1 >= path_start && at - 1 < path_end && before == '/') {
        whole = at_end || after == '/' || after == '?' || after == '#';
      } else if (query_mark != std::string_view::npos && at > query_mark && at <= fragment) {
        const bool pair_ends = at_end || after == '&' || after == '#';
        if (before == '=') {
          // A value: its pair from the "&" or "?" in front of it.
          whole = pair_ends;
          part_begin = pair_start.before(at - 1) + 1;
        } else if (before == '&' || before == '?') {
          whole = pair_ends || after == '=';
        }
      }
      if (whole && overlaps(part_begin, stop, begin, end)) runs.emplace_back(at, stop);
    });
  }
}

void add_whole_body_places(MaskRuns& runs, std::string_view body, const std::vector<std::string>& forms,
                           std::size_t begin, std::size_t end) {
  if (begin >= end) return;
  for (const std::string& form : forms) {
    LastSeparator member_start(body, "{[,");
    LastSeparator pair_start(body, "&");
    // Where the member after an opener starts (its blanks and quote passed), for the
    // opener of the places before: places that share an opener read its blanks once.
    bool opened = false;
    std::size_t opened_at = 0;
    std::size_t member_begin = 0;
    each_place(body, form, [&](std::size_t at) {
      const std::size_t stop = at + form.size();
      const bool at_start = at == 0;
      const bool at_end = stop == body.size();
      const char before = at_start ? '\0' : body[at - 1];
      const char after = at_end ? '\0' : body[stop];
      std::size_t part_begin = at;
      bool whole = false;
      if (at_start && at_end) {
        whole = true;
      } else if (!at_start && before == '"' && (after == '"' || body.substr(stop, 2) == "\\\"")) {
        // A JSON string, its member from the "{", "[" or "," in front of it, but for the
        // blanks and the quote that open it: a change that ends in the quote of the next
        // member's name wrote no byte of that member.
        whole = true;
        const std::size_t opener = member_start.before(at - 1);
        if (!opened || opener != opened_at) {
          opened = true;
          opened_at = opener;
          member_begin = opener == std::string_view::npos ? 0 : opener + 1;
          while (member_begin < at && kBlanks.find(body[member_begin]) != std::string_view::npos) ++member_begin;
          if (member_begin < at && body[member_begin] == '"') ++member_begin;
        }
        part_begin = std::min(member_begin, at);
      } else {
        const bool pair_ends = at_end || after == '&';
        if (!at_start && before == '=') {
          // A form value: its pair from the "&" in front of it.
          whole = pair_ends;
          const std::size_t separator = pair_start.before(at - 1);
          part_begin = separator == std::string_view::npos ? 0 : separator + 1;
        } else if (at_start || before == '&') {
          whole = pair_ends || after == '=';
        }
      }
      if (whole && overlaps(part_begin, stop, begin, end)) runs.emplace_back(at, stop);
    });
  }
}

}  // namespace corvanite
