/*
 * Walks a JSON text once, without building a tree, and yields either the text edits that cut the
 * members named by a set of paths or the place of each member. One scanner serves both: it
 * alternates between reading a value and dealing with the separator after it, and keeps open
 * containers on its own stack of frames. begin_member settles a member's path and whether it goes,
 * the value is scanned, and end_member or close_container turns that into edits on the unchanged
 * text. Values may hold {{ }} templates.
 */
#include "core/processing/body_toggles/json_toggles.h"

#include <fmt/format.h>

#include "core/processing/body_toggles/key_text.h"

namespace corvanite::body_toggles {

namespace {

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_scalar_delimiter(char c) {
  switch (c) {
    case ' ': case '\t': case '\n': case '\f': case '\r': case '"': case ',': case ':':
    case '[': case ']': case '{': case '}':
      return true;
    default:
      return false;
  }
}

//! One open object or array. Removals are decided member by member as the members end,
//! so a container keeps counters only, never its member list.
struct Frame {
  bool object = false;
  std::size_t inner_start = 0;
  std::size_t path_length = 0;  //!< length of the container's own path in the path buffer
  std::size_t count = 0;        //!< members read so far
  // The member being read.
  std::size_t member_start = 0;
  bool member_removed = false;
  std::size_t member_site = 0;
  // Removal bookkeeping.
  std::size_t first_start = 0;  //!< start of the first member
  bool any_kept = false;
  std::size_t previous_end = 0;
};

class JsonToggleScanner {
 public:
  JsonToggleScanner(std::string_view text, const PathSet* paths, std::vector<ToggleSite>* sites)
      : text_(text), paths_(paths), sites_(sites), longest_path_(paths ? longest_path(*paths) : 0) {}

  Result<std::vector<TextEdit>> run() {
    bool want_value = true;
    skip_space();
    while (true) {
      if (want_value) {
        skip_space();
        if (pos_ >= text_.size()) return error_at(text_.size(), "expected a value");
        const char c = text_[pos_];
        if (c == '"') {
          CORV_TRY(scan_string());
          want_value = false;
        } else if (c == '[' || (c == '{' && !(pos_ + 1 < text_.size() && text_[pos_ + 1] == '{'))) {
          // Two opening braces start a template instead of an object, so an object whose first key
          // is a template needs space between them, as in { {{k}}: 1}.
          Frame frame;
          frame.object = c == '{';
          frame.inner_start = pos_ + 1;
          frame.path_length = path_.size();
          frames_.push_back(frame);
          ++pos_;
          skip_space();
          if (pos_ < text_.size() && text_[pos_] == closing(frames_.back())) {
            close_container();
            want_value = false;
          } else {
            CORV_TRY(begin_member());
          }
        } else {
          CORV_TRY(scan_bare_scalar());
          want_value = false;
        }
        continue;
      }
      // A value has just ended at `pos_`.
      if (frames_.empty()) break;
      // Called before the space is skipped, so that a member ends right after its value and the
      // space before the next comma is not counted in it.
      end_member();
      skip_space();
      Frame& frame = frames_.back();
      if (pos_ >= text_.size()) return error_at(text_.size(), separator_detail(frame));
      const char c = text_[pos_];
      if (c == closing(frame)) {
        close_container();
      } else if (c == ',') {
        ++pos_;
        skip_space();
        // A trailing comma as in [1,] is accepted, and no member is begun for it.
        if (pos_ < text_.size() && text_[pos_] == closing(frame)) {
          close_container();
        } else {
          CORV_TRY(begin_member());
          want_value = true;
        }
      } else {
        return error_at(pos_, separator_detail(frame));
      }
    }
    skip_space();
    if (pos_ < text_.size()) return error_at(pos_, "unexpected text after the JSON value");
    return std::move(edits_);
  }

 private:
  static char closing(const Frame& f) { return f.object ? '}' : ']'; }
  static std::string_view separator_detail(const Frame& f) {
    return f.object ? "expected ',' or '}'" : "expected ',' or ']'";
  }

  void skip_space() {
    while (pos_ < text_.size() && is_json_space(text_[pos_])) ++pos_;
  }

  std::unexpected<CoreError> error_at(std::size_t at, std::string_view detail) const {
    if (at > text_.size()) at = text_.size();
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < at; ++i) {
      if (text_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    std::size_t column = 1;
    for (std::size_t i = line_start; i < at; ++i) {
      // Continuation bytes of UTF-8 are not counted, so é, two bytes long, moves the column by
      // one.
      if ((static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80) ++column;
    }
    return make_error(CoreErrorKind::InvalidConfig,
                      fmt::format("The JSON body is not valid JSON (line {}, column {}: {}), so unticked keys cannot "
                                  "be removed. Fix the JSON or re-tick every key.",
                                  line, column, detail));
  }

  //! At a `"`: moves past the closing quote. A backslash consumes the byte after it.
  Status scan_string() {
    std::size_t i = pos_ + 1;
    const std::size_t n = text_.size();
    while (i < n) {
      const char c = text_[i];
      if (c == '"') {
        pos_ = i + 1;
        return {};
      }
      // The jump keeps an escaped quote from closing the string; a backslash at the very end takes
      // i past n, which leaves the loop for the error.
      i += c == '\\' ? 2 : 1;
    }
    return error_at(n, "a string is not closed");
  }

  //! At a "{{": the offset after its "}}", or the template-not-closed failure.
  Result<std::size_t> template_end(std::size_t at) const {
    if (text_.size() - at >= 4) {
      const std::size_t close = text_.find("}}", at + 2);
      if (close != std::string_view::npos) return close + 2;
    }
    return error_at(at, "a {{ template is not closed");
  }

  Status scan_bare_scalar() {
    const std::size_t start = pos_;
    const std::size_t n = text_.size();
    while (pos_ < n) {
      // A template is passed over whole, so braces, quotes or spaces inside it do not end the
      // value: 1{{a b}}2 is one value.
      if (text_[pos_] == '{' && pos_ + 1 < n && text_[pos_ + 1] == '{') {
        pos_ = CORV_TRY(template_end(pos_));
        continue;
      }
      if (is_scalar_delimiter(text_[pos_])) break;
      ++pos_;
    }
    if (pos_ == start) return error_at(pos_, "expected a value");
    return {};
  }

  //! Reads a member's key (objects) or numbers the element (arrays), records the member
  //! and leaves `pos_` where its value begins.
  Status begin_member() {
    Frame& frame = frames_.back();
    skip_space();
    // Drops the previous sibling's part: with the container at /a, /a/x becomes /a again before
    // the next key is added.
    path_.resize(frame.path_length);
    path_ += '/';
    frame.member_start = pos_;
    if (frame.object) {
      if (pos_ >= text_.size()) return error_at(pos_, "expected a \"key\"");
      const std::size_t key_start = pos_;
      if (text_[pos_] == '"') {
        CORV_TRY(scan_string());
        append_pointer_token(path_, quoted_key_text(text_.substr(key_start, pos_ - key_start)));
      } else if (text_[pos_] == '{' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '{') {
        pos_ = CORV_TRY(template_end(pos_));
        append_pointer_token(path_, text_.substr(key_start, pos_ - key_start));
      } else {
        return error_at(pos_, "expected a \"key\"");
      }
      skip_space();
      if (pos_ >= text_.size() || text_[pos_] != ':') return error_at(pos_, "expected ':' after the key");
      ++pos_;
    } else {
      // Elements are numbered by their place in the text, removed ones included, so [5,6,7] has
      // /0, /1 and /2 whichever are cut.
      path_ += std::to_string(frame.count);
    }
    // Deeper paths than any unticked one are not hashed: a deeply nested text stays linear.
    frame.member_removed =
        paths_ && path_.size() <= longest_path_ && paths_->find(std::string_view(path_)) != paths_->end();
    if (sites_) {
      // An index and not a pointer, because the vector grows while nested members are read. The
      // end pushed below is a placeholder until end_member sets it.
      frame.member_site = sites_->size();
      sites_->push_back(ToggleSite{path_, frame.member_start, text_.size()});
    }
    return {};
  }

  void end_member() {
    Frame& frame = frames_.back();
    const std::size_t end = pos_;
    if (sites_) (*sites_)[frame.member_site].end = end;
    if (frame.count == 0) frame.first_start = frame.member_start;
    // Removed members at the front wait for the first kept one, since the comma after them goes
    // too; a later one takes the comma before it. In {"a":1,"b":2,"c":3} without /a and /c, b is
    // kept and the cut runs from 1 to its start at 7, then c is cut from 12, the end of b, to 18,
    // which leaves {"b":2}.
    if (!frame.any_kept) {
      if (!frame.member_removed) {
        frame.any_kept = true;
        if (frame.count > 0) edits_.push_back(TextEdit{"", frame.first_start, frame.member_start});
      }
    } else if (frame.member_removed) {
      edits_.push_back(TextEdit{"", frame.previous_end, end});
    }
    frame.previous_end = end;
    ++frame.count;
  }

  //! At the closing bracket of the innermost container: moves past it.
  void close_container() {
    const Frame& frame = frames_.back();
    // With no member kept, everything between the brackets goes, spaces and a trailing comma too:
    // [ 1, ] becomes []. Edits of nested members were added earlier, so their ranges can lie
    // inside a later one.
    if (frame.count > 0 && !frame.any_kept) edits_.push_back(TextEdit{"", frame.inner_start, pos_});
    path_.resize(frame.path_length);
    frames_.pop_back();
    ++pos_;
  }

  std::string_view text_;
  const PathSet* paths_;
  std::vector<ToggleSite>* sites_;
  std::size_t pos_ = 0;
  std::vector<Frame> frames_;
  std::string path_;  //!< the path of the member being read; containers keep its length
  std::vector<TextEdit> edits_;
  std::size_t longest_path_;
};

}  // namespace

Result<std::vector<TextEdit>> json_toggle_edits(std::string_view text, const PathSet& paths) {
  return JsonToggleScanner(text, &paths, nullptr).run();
}

// Without paths no member is marked as removed, so run() yields no edits here and is called for
// the sites it fills in and for its error.
Result<std::vector<ToggleSite>> json_toggle_sites(std::string_view text) {
  std::vector<ToggleSite> sites;
  CORV_TRY(JsonToggleScanner(text, nullptr, &sites).run());
  return sites;
}

}  // namespace corvanite::body_toggles
