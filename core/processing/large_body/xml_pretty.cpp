#include "core/processing/large_body/xml_pretty.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/processing/large_body/view_store.h"
#include "core/util/utf8.h"

namespace corvanite {

namespace {

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_name_start(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || u >= 0x80;
}

class XmlPrinter {
 public:
  explicit XmlPrinter(std::string_view in) : in_(in) { out_.reserve(in.size() + in.size() / 4); }

  std::expected<std::string, std::string> run() {
    if (in_.substr(0, 3) == "\xEF\xBB\xBF") i_ = 3;
    if (!is_valid_utf8(in_)) return std::unexpected(std::string("the document is not valid UTF-8"));
    while (i_ < in_.size()) {
      if (in_[i_] == '<') {
        auto r = markup();
        if (!r) return std::unexpected(std::move(r).error());
      } else {
        auto r = text();
        if (!r) return std::unexpected(std::move(r).error());
      }
    }
    return std::move(out_);
  }

 private:
  std::string_view in_;
  std::size_t i_ = 0;
  std::string out_;
  std::vector<std::string_view> open_;
  bool first_ = true;
  bool after_text_ = false;

  std::unexpected<std::string> fail(std::string what) const {
    return std::unexpected(fmt::format("{} at byte {}", what, i_));
  }

  void item(std::string_view bytes, std::size_t depth) {
    if (!first_ && !after_text_) {
      out_ += '\n';
      out_.append(2 * depth, ' ');
    }
    out_.append(bytes);
    first_ = false;
    after_text_ = false;
  }

  //! Up to and including `close`, or an error naming the construct.
  std::expected<std::string_view, std::string> until(std::string_view close, std::string_view what) {
    const auto at = in_.find(close, i_);
    if (at == std::string_view::npos) return fail(fmt::format("unclosed {}", what));
    const auto item = in_.substr(i_, at + close.size() - i_);
    i_ = at + close.size();
    return item;
  }

  std::expected<void, std::string> markup() {
    const std::string_view rest = in_.substr(i_);
    if (rest.starts_with("<?")) {
      auto pi = until("?>", "processing instruction");
      if (!pi) return std::unexpected(pi.error());
      item(*pi, open_.size());
      return {};
    }
    if (rest.starts_with("<!--")) {
      auto c = until("-->", "comment");
      if (!c) return std::unexpected(c.error());
      item(*c, open_.size());
      return {};
    }
    if (rest.starts_with("<![CDATA[")) {
      auto c = until("]]>", "CDATA section");
      if (!c) return std::unexpected(c.error());
      item(*c, open_.size());
      return {};
    }
    if (rest.starts_with("<!")) return doctype();
    if (rest.starts_with("</")) {
      const std::size_t start = i_;
      const auto gt = in_.find('>', i_);
      if (gt == std::string_view::npos) return fail("unclosed end tag");
      std::string_view name = in_.substr(i_ + 2, gt - i_ - 2);
      while (!name.empty() && is_xml_space(name.back())) name.remove_suffix(1);
      while (!name.empty() && is_xml_space(name.front())) name.remove_prefix(1);
      if (open_.empty()) return fail(fmt::format("unexpected end tag `{}`", name));
      if (open_.back() != name)
        return fail(fmt::format("end tag `{}` does not match the start tag `{}`", name, open_.back()));
      open_.pop_back();
      i_ = gt + 1;
      item(in_.substr(start, i_ - start), open_.size());
      return {};
    }
    // A start tag or an empty element; attribute values may hold `>`.
    const std::size_t start = i_;
    if (i_ + 1 >= in_.size() || !is_name_start(in_[i_ + 1])) return fail("invalid tag name");
    std::size_t j = i_ + 1;
    while (j < in_.size() && !is_xml_space(in_[j]) && in_[j] != '>' && in_[j] != '/') ++j;
    const std::string_view name = in_.substr(i_ + 1, j - i_ - 1);
    char quote = 0;
    for (; j < in_.size(); ++j) {
      const char c = in_[j];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '<') {
        i_ = j;
        return fail("`<` inside a tag");
      } else if (c == '>') {
        break;
      }
    }
    if (j >= in_.size()) return fail("unclosed start tag");
    i_ = j + 1;
    const std::string_view tag = in_.substr(start, i_ - start);
    if (tag.size() >= 2 && tag[tag.size() - 2] == '/') {
      item(tag, open_.size());
    } else {
      item(tag, open_.size());
      open_.push_back(name);
    }
    return {};
  }

  std::expected<void, std::string> doctype() {
    const std::size_t start = i_;
    int brackets = 0;
    char quote = 0;
    for (std::size_t j = i_ + 2; j < in_.size(); ++j) {
      const char c = in_[j];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '[') {
        ++brackets;
      } else if (c == ']') {
        --brackets;
      } else if (c == '>' && brackets <= 0) {
        i_ = j + 1;
        item(in_.substr(start, i_ - start), open_.size());
        return {};
      }
    }
    return fail("unclosed declaration");
  }

  std::expected<void, std::string> text() {
    const auto lt = in_.find('<', i_);
    const std::size_t end = lt == std::string_view::npos ? in_.size() : lt;
    std::string_view t = in_.substr(i_, end - i_);
    for (char c : t) {
      const auto u = static_cast<unsigned char>(c);
      if (u < 0x20 && c != '\t' && c != '\n' && c != '\r') return fail("a character that XML does not allow");
    }
    i_ = end;
    while (!t.empty() && is_xml_space(t.front())) t.remove_prefix(1);
    while (!t.empty() && is_xml_space(t.back())) t.remove_suffix(1);
    if (t.empty()) return {};
    out_.append(t);
    first_ = false;
    after_text_ = true;
    return {};
  }
};

bool trim_char(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

}  // namespace

std::expected<std::string, std::string> pretty_print_xml(std::string_view bytes) { return XmlPrinter(bytes).run(); }

std::vector<ViewFold> find_xml_folds(std::string_view pretty) {
  std::vector<ViewFold> folds;
  std::vector<std::uint32_t> stack;
  std::uint32_t line = 0;
  std::size_t pos = 0;
  while (true) {
    const auto lf = pretty.find('\n', pos);
    std::string_view t = pretty.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
    while (!t.empty() && trim_char(t.front())) t.remove_prefix(1);
    while (!t.empty() && trim_char(t.back())) t.remove_suffix(1);
    if (!t.empty()) {
      if (t.size() >= 2 && t.starts_with("</")) {
        if (!stack.empty()) {
          const std::uint32_t o = stack.back();
          stack.pop_back();
          if (o < line) folds.push_back(ViewFold{o, line});
        }
      } else if (t.front() == '<') {
        const bool opens = t.size() == 1 || !(t.starts_with("<?") || t.starts_with("<!") || t.ends_with("/>") ||
                                              t.find("</") != std::string_view::npos);
        if (opens) stack.push_back(line);
      }
    }
    if (lf == std::string_view::npos) break;
    pos = lf + 1;
    ++line;
  }
  std::sort(folds.begin(), folds.end());
  return folds;
}

}  // namespace corvanite
