#include "core/capture/media_type.h"

#include "core/util/text.h"

namespace corvanite {

namespace {

bool is_media_type_blank(char c) { return c == ' ' || c == '\t'; }

//! Bytes an unquoted parameter value may not hold: blanks, quotes, `;`, controls.
bool ends_unquoted_media_value(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b <= 0x20 || b == 0x7F || c == '"' || c == ';';
}

bool is_media_token(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!is_http_token_char(c)) return false;
  }
  return true;
}

//! A reader over the text; every step reports failure as false.
class MediaTypeReader {
 public:
  explicit MediaTypeReader(std::string_view text) : text_(text) {}

  std::optional<MediaType> read() {
    MediaType out;
    skip_blanks();
    if (!token(out.type) || !take('/') || !token(out.subtype)) return std::nullopt;
    out.type = ascii_lower(out.type);
    out.subtype = ascii_lower(out.subtype);
    while (true) {
      skip_blanks();
      if (at_end()) return out;
      if (!take(';')) return std::nullopt;
      skip_blanks();
      if (at_end() || peek() == ';') continue;
      MediaTypeParameter parameter;
      if (!token(parameter.name) || !take('=')) return std::nullopt;
      parameter.name = ascii_lower(parameter.name);
      if (!value(parameter.value)) return std::nullopt;
      out.parameters.push_back(std::move(parameter));
    }
  }

 private:
  std::string_view text_;
  std::size_t i_ = 0;

  bool at_end() const { return i_ >= text_.size(); }
  char peek() const { return text_[i_]; }
  void skip_blanks() {
    while (!at_end() && is_media_type_blank(peek())) ++i_;
  }
  bool take(char c) {
    if (at_end() || peek() != c) return false;
    ++i_;
    return true;
  }
  bool token(std::string& out) {
    const std::size_t start = i_;
    while (!at_end() && is_http_token_char(peek())) ++i_;
    out.assign(text_.substr(start, i_ - start));
    return i_ > start;
  }
  bool value(std::string& out) {
    if (take('"')) {
      while (!at_end()) {
        const char c = text_[i_++];
        if (c == '"') return true;
        if (c == '\\') {
          if (at_end()) return false;
          out += text_[i_++];
        } else {
          out += c;
        }
      }
      return false;  // no closing quote
    }
    const std::size_t start = i_;
    while (!at_end() && !ends_unquoted_media_value(peek())) ++i_;
    out.assign(text_.substr(start, i_ - start));
    return i_ > start;
  }
};

}  // namespace

std::optional<std::string_view> MediaType::parameter(std::string_view name) const {
  std::optional<std::string_view> found;
  for (const auto& p : parameters) {
    if (p.name == name) found = p.value;
  }
  return found;
}

std::optional<MediaType> parse_media_type(std::string_view text) { return MediaTypeReader(text).read(); }

std::string media_type_text(const MediaType& media_type) {
  std::string out = media_type.type + "/" + media_type.subtype;
  for (const auto& p : media_type.parameters) {
    out += "; " + p.name + "=";
    if (is_media_token(p.value)) {
      out += p.value;
      continue;
    }
    out += '"';
    for (char c : p.value) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out;
}

bool is_json_media_type(std::string_view essence) {
  return essence == "application/json" || essence == "text/json" || essence == "application/x-ndjson" ||
         essence.ends_with("+json");
}

bool is_xml_media_type(std::string_view essence) {
  return essence == "text/xml" || essence == "application/xml" || essence.ends_with("+xml");
}

}  // namespace corvanite
