#include "core/processing/body_toggles/markup_toggles.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/util/text.h"

namespace corvanite::body_toggles {

namespace {

bool is_name_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == ':' || c == '_' || c >= 0x80;
}

bool starts_name(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ':' || c == '_' || c >= 0x80;
}

bool is_markup_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool in_list(std::string_view name, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

bool is_void_element(std::string_view name) {
  return in_list(name, {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param", "source",
                        "track", "wbr"});
}

bool is_raw_text_element(std::string_view name) { return in_list(name, {"script", "style", "textarea", "title"}); }

//! Whether an opening tag of `name` first closes an open element named `open` (HTML's
//! implied end tags).
bool implies_end_of(std::string_view name, std::string_view open) {
  if (name == "p" || name == "option" || name == "li") return open == name;
  if (name == "dt" || name == "dd") return open == "dt" || open == "dd";
  if (name == "td" || name == "th") return open == "td" || open == "th";
  if (name == "tr") return open == "td" || open == "th" || open == "tr";
  return false;
}

struct OpenElement {
  std::optional<std::size_t> record;
  std::string name;
  std::string path;
  std::unordered_map<std::string, std::size_t> counts;
  std::size_t depth = 0;
};

class MarkupScanner {
 public:
  MarkupScanner(std::string_view text, MarkupMode mode, std::size_t path_limit)
      : text_(text), html_(mode == MarkupMode::Html), path_limit_(path_limit) {}

  std::vector<ToggleSite> run() {
    const std::size_t n = text_.size();
    std::size_t pos = 0;
    while (pos < n) {
      const std::size_t s = text_.find('<', pos);
      if (s == std::string_view::npos) break;
      const std::string_view at = text_.substr(s);
      if (at.starts_with("<!--")) {
        pos = after(s + 4, "-->");
      } else if (at.starts_with("<![CDATA[")) {
        pos = after(s + 9, "]]>");
      } else if (at.starts_with("<?")) {
        pos = after(s + 2, "?>");
      } else if (at.starts_with("<!")) {
        const std::size_t gt = text_.find('>', s + 2);
        pos = gt == std::string_view::npos ? n : gt + 1;
      } else if (at.starts_with("</")) {
        pos = closing_tag(s);
      } else if (at.size() > 1 && starts_name(static_cast<unsigned char>(at[1]))) {
        pos = opening_tag(s);
      } else {
        pos = s + 1;
      }
    }
    return std::move(elements_);
  }

 private:
  //! The offset after the first `marker` at or after `from`, or the end of the text.
  std::size_t after(std::size_t from, std::string_view marker) const {
    const std::size_t at = text_.find(marker, from);
    return at == std::string_view::npos ? text_.size() : at + marker.size();
  }

  std::string read_name(std::size_t& i) const {
    const std::size_t start = i;
    while (i < text_.size() && is_name_byte(static_cast<unsigned char>(text_[i]))) ++i;
    const std::string_view name = text_.substr(start, i - start);
    return html_ ? ascii_lower(name) : std::string(name);
  }

  //! Just after the last byte before `s` that is not white space: where an element closed
  //! by something further on ends.
  std::size_t trimmed_end(std::size_t s) const {
    while (s > 0 && is_markup_space(text_[s - 1])) --s;
    return s;
  }

  void close_top(std::size_t end) {
    if (open_.back().record) elements_[*open_.back().record].end = end;
    open_.pop_back();
  }

  std::size_t opening_tag(std::size_t s) {
    const std::size_t n = text_.size();
    std::size_t i = s + 1;
    std::string name = read_name(i);
    if (html_) {
      while (!open_.empty() && implies_end_of(name, open_.back().name)) close_top(trimmed_end(s));
    }
    std::size_t t = n;
    bool self_closing = false;
    while (i < n) {
      const char c = text_[i];
      if (c == '"' || c == '\'') {
        const std::size_t q = text_.find(c, i + 1);
        if (q == std::string_view::npos) break;
        i = q + 1;
      } else if (c == '{' && i + 1 < n && text_[i + 1] == '{') {
        const std::size_t close = text_.find("}}", i + 2);
        if (close == std::string_view::npos) break;
        i = close + 2;
      } else if (c == '>') {
        t = i + 1;
        self_closing = i > s && text_[i - 1] == '/';
        break;
      } else {
        ++i;
      }
    }
    OpenElement* parent = open_.empty() ? nullptr : &open_.back();
    auto& counts = parent ? parent->counts : top_counts_;
    const std::size_t number = ++counts[name];
    // A path longer than any unticked one matches nothing, and neither does any path below
    // it ("!" stands for them), so deep nesting costs no long path copies.
    std::string path;
    if (!parent || parent->path != "!") {
      path = parent ? parent->path : std::string();
      path += '/';
      path += name;
      path += '[';
      path += std::to_string(number);
      path += ']';
    }
    if (path.empty() || path.size() > path_limit_) path = "!";
    const std::size_t depth = parent ? parent->depth + 1 : 0;
    const bool recorded = html_ ? !in_list(name, {"html", "head", "body"}) : parent != nullptr;
    std::optional<std::size_t> record;
    if (recorded) {
      record = elements_.size();
      elements_.push_back(ToggleSite{path, s, n});
    }
    if (self_closing || (html_ && is_void_element(name))) {
      if (record) elements_[*record].end = t;
      return t;
    }
    if (html_ && is_raw_text_element(name)) {
      std::size_t end = n;
      for (std::size_t from = t; from < n;) {
        const std::size_t close = text_.find("</", from);
        if (close == std::string_view::npos) break;
        if (matches_ignoring_case(close + 2, name)) {
          const std::size_t gt = text_.find('>', close + 2);
          end = gt == std::string_view::npos ? n : gt + 1;
          break;
        }
        from = close + 2;
      }
      if (record) elements_[*record].end = end;
      return end;
    }
    open_.push_back(OpenElement{record, std::move(name), std::move(path), {}, depth});
    return t;
  }

  bool matches_ignoring_case(std::size_t at, std::string_view name) const {
    return text_.size() - at >= name.size() && ascii_lower(text_.substr(at, name.size())) == name;
  }

  std::size_t closing_tag(std::size_t s) {
    std::size_t i = s + 2;
    const std::string name = read_name(i);
    const std::size_t gt = text_.find('>', i);
    const std::size_t t = gt == std::string_view::npos ? text_.size() : gt + 1;
    if (name.empty()) return t;
    std::size_t k = open_.size();
    while (k > 0 && open_[k - 1].name != name) --k;
    if (k == 0) return t;
    const std::size_t inner_end = trimmed_end(s);
    while (open_.size() > k) close_top(inner_end);
    close_top(t);
    return t;
  }

  std::string_view text_;
  bool html_;
  std::size_t path_limit_;
  std::vector<OpenElement> open_;
  std::unordered_map<std::string, std::size_t> top_counts_;
  std::vector<ToggleSite> elements_;
};

}  // namespace

std::vector<ToggleSite> scan_markup_elements(std::string_view text, MarkupMode mode) {
  return MarkupScanner(text, mode, std::string::npos).run();
}

std::vector<TextEdit> markup_toggle_edits(std::string_view text, MarkupMode mode, const PathSet& paths) {
  std::vector<TextEdit> edits;
  for (const ToggleSite& element : MarkupScanner(text, mode, longest_path(paths)).run()) {
    if (paths.find(std::string_view(element.path)) == paths.end()) continue;
    const std::size_t s = element.start;
    const std::size_t e = element.end;
    const std::size_t lf_before = s == 0 ? std::string_view::npos : text.rfind('\n', s - 1);
    const std::size_t ls = lf_before == std::string_view::npos ? 0 : lf_before + 1;
    const std::size_t lf_after = text.find('\n', e);
    const std::size_t le = lf_after == std::string_view::npos ? text.size() : lf_after;
    const auto blank = [&](std::size_t from, std::size_t to, bool allow_cr) {
      for (std::size_t k = from; k < to; ++k) {
        const char c = text[k];
        if (c != ' ' && c != '\t' && !(allow_cr && c == '\r')) return false;
      }
      return true;
    };
    if (blank(ls, s, false) && blank(e, le, true)) {
      edits.push_back(TextEdit{"", ls, lf_after == std::string_view::npos ? text.size() : le + 1});
    } else {
      edits.push_back(TextEdit{"", s, e});
    }
  }
  return edits;
}

}  // namespace corvanite::body_toggles
