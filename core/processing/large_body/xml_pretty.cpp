/*
 * Re-indents XML in a single pass and finds which line ranges of such text can be folded. The
 * printer walks the input with one cursor, hands each markup item or text run to a sink as a slice
 * of the input, and keeps a stack of open element names that gives both the indentation and the
 * end-tag check. A failure ends the walk at once and leaves the sink with the part already
 * written. The fold scanner works separately, line by line, on text that may arrive in pieces cut
 * anywhere.
 */
#include "core/processing/large_body/xml_pretty.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/processing/large_body/view_store.h"
#include "core/util/utf8.h"

namespace corvanite {

namespace {

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_xml_name_start(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || u >= 0x80;
}

using Step = std::expected<void, XmlPrettyError>;

class XmlPrinter {
 public:
  XmlPrinter(std::string_view in, XmlPrettySink& out, std::uint64_t max_bytes)
      : in_(in), out_(out), max_bytes_(max_bytes) {}

  Step run() {
    // The cursor starts past the mark, so it is not printed, while error offsets still count from
    // the first byte of the input.
    if (in_.substr(0, 3) == "\xEF\xBB\xBF") i_ = 3;
    if (!is_valid_utf8(in_)) return std::unexpected(XmlPrettyError{XmlPrettyStop::Malformed, "the document is not valid UTF-8"});
    while (i_ < in_.size()) {
      // Both branches move i_ forward by at least one byte on success, which is what ends this
      // loop.
      auto r = in_[i_] == '<' ? markup() : text();
      if (!r) return r;
      // Text and markup are copied once each; the indentation is what may grow past the bound.
      if (out_.byte_count() > max_bytes_) {
        return std::unexpected(XmlPrettyError{
            XmlPrettyStop::TooLarge, fmt::format("the formatted text passes {} bytes at byte {}", max_bytes_, i_)});
      }
    }
    return {};
  }

 private:
  std::string_view in_;
  XmlPrettySink& out_;
  std::uint64_t max_bytes_;
  std::size_t i_ = 0;
  // Names are views into in_, so the input must outlive the printer; the size is the current
  // depth.
  std::vector<std::string_view> open_;
  bool first_ = true;
  bool after_text_ = false;

  std::unexpected<XmlPrettyError> fail(std::string what, XmlPrettyStop stop = XmlPrettyStop::Malformed) const {
    return std::unexpected(XmlPrettyError{stop, fmt::format("{} at byte {}", what, i_)});
  }

  // Take element b with text x inside element a: the start tag of a is first and gets no break,
  // that of b goes on a new line at depth 1, the end tag of b follows text and stays beside it,
  // and the end tag of a gets a line at depth 0.
  void item(std::string_view bytes, std::size_t depth) {
    if (!first_ && !after_text_) out_.newline(depth);
    out_.text(bytes);
    first_ = false;
    after_text_ = false;
  }

  //! Up to and including `close`, or an error naming the construct.
  std::expected<std::string_view, XmlPrettyError> until(std::string_view close, std::string_view what) {
    const auto at = in_.find(close, i_);
    if (at == std::string_view::npos) return fail(fmt::format("unclosed {}", what));
    const auto item = in_.substr(i_, at + close.size() - i_);
    i_ = at + close.size();
    return item;
  }

  Step markup() {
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
    // Comments and CDATA sections begin with the same two characters and are handled above, since
    // doctype() could end them at a `>` in their content.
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
      // Popping before printing gives the end tag the depth its start tag had.
      open_.pop_back();
      i_ = gt + 1;
      item(in_.substr(start, i_ - start), open_.size());
      return {};
    }
    // A start tag or an empty element; attribute values may hold `>`.
    const std::size_t start = i_;
    if (i_ + 1 >= in_.size() || !is_xml_name_start(in_[i_ + 1])) return fail("invalid tag name");
    std::size_t j = i_ + 1;
    while (j < in_.size() && !is_xml_space(in_[j]) && in_[j] != '>' && in_[j] != '/') ++j;
    const std::string_view name = in_.substr(i_ + 1, j - i_ - 1);
    char quote = 0;
    // A `>` inside quotes is skipped, and only the same quote character closes the value, so an
    // apostrophe may stand inside double quotes.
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
      // With 256 elements open one more start tag is refused, while an empty element is still
      // printed because it adds nothing to the stack.
      if (open_.size() >= kXmlMaxPrettyDepth) {
        i_ = start;
        return fail(fmt::format("an element nested more than {} deep", kXmlMaxPrettyDepth), XmlPrettyStop::TooDeep);
      }
      item(tag, open_.size());
      open_.push_back(name);
    }
    return {};
  }

  // Handles the remaining `<!` constructs. The `>` that ends one must be outside quotes and square
  // brackets, so declarations within an internal subset do not cut it short; the whole construct
  // is printed unchanged as one item.
  Step doctype() {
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

  Step text() {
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
    // White space between two tags, such as earlier indentation, vanishes here without setting
    // after_text_, so the next item still gets its own line.
    if (t.empty()) return {};
    out_.text(t);
    first_ = false;
    after_text_ = true;
    return {};
  }
};

bool trim_char(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

//! The text in one string, up to its bound.
class StringSink final : public XmlPrettySink {
 public:
  explicit StringSink(std::size_t reserve) { text_.reserve(reserve); }
  void text(std::string_view bytes) override { text_.append(bytes); }
  void newline(std::size_t depth) override {
    text_ += '\n';
    text_.append(2 * depth, ' ');
  }
  std::uint64_t byte_count() const override { return text_.size(); }
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

}  // namespace

std::expected<void, XmlPrettyError> pretty_print_xml_to(std::string_view bytes, XmlPrettySink& out,
                                                        std::uint64_t max_bytes) {
  return XmlPrinter(bytes, out, max_bytes).run();
}

std::expected<std::string, XmlPrettyError> pretty_print_xml(std::string_view bytes, std::uint64_t max_bytes) {
  // Reserves a quarter more than the input, so 1000 bytes give room for 1250, but no more than
  // max_bytes.
  const std::uint64_t wanted = bytes.size() + bytes.size() / 4;
  StringSink sink(static_cast<std::size_t>(std::min(wanted, max_bytes)));
  auto printed = pretty_print_xml_to(bytes, sink, max_bytes);
  if (!printed) return std::unexpected(std::move(printed).error());
  return sink.take();
}

// State lives in members between calls, so a `</` split over two pieces is still seen through
// previous_.
void XmlFoldScanner::feed(std::string_view bytes) {
  for (const char c : bytes) {
    if (c == '\n') {
      end_line();
      continue;
    }
    if (started_ && !second_) {
      head_[1] = c;  // the trimmed line's second byte, if anything that is not white space follows
      second_ = true;
    }
    if (!trim_char(c)) {
      if (!started_) {
        started_ = true;
        head_[0] = c;
      } else {
        longer_ = true;
        // Updated only on visible bytes, so trailing white space leaves the pair alone.
        tail_[0] = previous_;
        tail_[1] = c;
      }
      if (previous_ == '<' && c == '/') closes_ = true;
    }
    previous_ = c;
  }
}

void XmlFoldScanner::end_line() {
  if (started_) {
    if (longer_ && head_[0] == '<' && head_[1] == '/') {
      // An end tag closes the nearest open line, which gives nested folds; one with no open line
      // is ignored.
      if (!open_.empty()) {
        const std::uint32_t opened = open_.back();
        open_.pop_back();
        if (opened < line_) folds_.push_back(ViewFold{opened, line_});
      }
    } else if (head_[0] == '<') {
      // A declaration, an empty element or an element that closes on its own line opens nothing.
      const bool opens =
          !longer_ || !(head_[1] == '?' || head_[1] == '!' || (tail_[0] == '/' && tail_[1] == '>') || closes_);
      if (opens) open_.push_back(line_);
    }
  }
  started_ = false;
  second_ = false;
  longer_ = false;
  closes_ = false;
  head_[0] = head_[1] = tail_[0] = tail_[1] = previous_ = 0;
  ++line_;
}

std::vector<ViewFold> XmlFoldScanner::finish() {
  // The last line may have no LF, so it is closed here.
  end_line();
  std::sort(folds_.begin(), folds_.end());
  return std::move(folds_);
}

std::vector<ViewFold> find_xml_folds(std::string_view pretty) {
  XmlFoldScanner scanner;
  scanner.feed(pretty);
  return scanner.finish();
}

}  // namespace corvanite
