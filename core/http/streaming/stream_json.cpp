#include "core/http/streaming/stream_json.h"

#include <charconv>
#include <cmath>

#include "core/util/utf8.h"

namespace corvanite {

namespace {

class Writer {
 public:
  Writer() { out_.reserve(128); }

  void raw(std::string_view text) { out_ += text; }

  void key(std::string_view name) {
    if (needs_comma_) out_ += ',';
    out_ += '"';
    out_ += name;
    out_ += "\":";
    needs_comma_ = false;
  }

  void open_object() {
    out_ += '{';
    needs_comma_ = false;
  }
  void close_object() {
    out_ += '}';
    needs_comma_ = true;
  }
  void open_array() {
    out_ += '[';
    needs_comma_ = false;
  }
  void close_array() {
    out_ += ']';
    needs_comma_ = true;
  }
  void element() {
    if (needs_comma_) out_ += ',';
    needs_comma_ = false;
  }

  void text(std::string_view value) {
    // Texts are valid UTF-8 by construction; anything else is repaired, never refused.
    if (!is_valid_utf8(value)) {
      const std::string repaired = utf8_lossy(value);
      escaped(repaired);
    } else {
      escaped(value);
    }
    needs_comma_ = true;
  }

  void boolean(bool value) {
    out_ += value ? "true" : "false";
    needs_comma_ = true;
  }

  void unsigned_number(std::uint64_t value) {
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out_.append(buffer, end);
    needs_comma_ = true;
  }

  void number(double value) {
    if (!std::isfinite(value)) {
      out_ += "null";
    } else {
      char buffer[32];
      auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
      out_.append(buffer, end);
    }
    needs_comma_ = true;
  }

  void null() {
    out_ += "null";
    needs_comma_ = true;
  }

  template <class T, class F>
  void optional(const std::optional<T>& value, F write) {
    if (value) write(*value);
    else null();
  }

  std::string take() { return std::move(out_); }

 private:
  void escaped(std::string_view value) {
    static constexpr char kHex[] = "0123456789abcdef";
    out_ += '"';
    for (char c : value) {
      const auto byte = static_cast<unsigned char>(c);
      switch (c) {
        case '"': out_ += "\\\""; break;
        case '\\': out_ += "\\\\"; break;
        case '\b': out_ += "\\b"; break;
        case '\f': out_ += "\\f"; break;
        case '\n': out_ += "\\n"; break;
        case '\r': out_ += "\\r"; break;
        case '\t': out_ += "\\t"; break;
        default:
          if (byte < 0x20) {
            out_ += "\\u00";
            out_ += kHex[byte >> 4];
            out_ += kHex[byte & 0x0f];
          } else {
            out_ += c;
          }
      }
    }
    out_ += '"';
  }

  std::string out_;
  bool needs_comma_ = false;
};

void write_progress(Writer& w, const StreamProgress& p) {
  w.open_object();
  w.key("bytes_received");
  w.unsigned_number(p.bytes_received);
  w.key("wire_bytes");
  w.unsigned_number(p.wire_bytes);
  w.key("total_bytes");
  w.optional(p.total_bytes, [&](std::uint64_t v) { w.unsigned_number(v); });
  w.key("percent");
  w.optional(p.percent, [&](double v) { w.number(v); });
  w.key("speed_bps");
  w.number(p.speed_bps);
  w.key("avg_bps");
  w.number(p.avg_bps);
  w.key("elapsed_ms");
  w.number(p.elapsed_ms);
  w.key("events");
  w.unsigned_number(p.events);
  w.key("chunks");
  w.unsigned_number(p.chunks);
  w.key("events_dropped");
  w.unsigned_number(p.events_dropped);
  w.close_object();
}

void write_event(Writer& w, const StreamEvent& e) {
  w.open_object();
  w.key("seq");
  w.unsigned_number(e.seq);
  w.key("kind");
  w.text(stream_event_kind_name(e.kind));
  w.key("at_ms");
  w.number(e.at_ms);
  w.key("elapsed_ms");
  w.number(e.elapsed_ms);
  w.key("delta_ms");
  w.number(e.delta_ms);
  w.key("bytes");
  w.unsigned_number(e.bytes);
  w.key("event");
  w.text(e.event);
  w.key("id");
  w.optional(e.id, [&](const std::string& v) { w.text(v); });
  w.key("retry_ms");
  w.optional(e.retry_ms, [&](std::uint32_t v) { w.unsigned_number(v); });
  w.key("data");
  w.text(e.data);
  w.key("data_truncated");
  w.boolean(e.data_truncated);
  w.key("hex");
  w.text(e.hex);
  w.key("is_binary");
  w.boolean(e.is_binary);
  w.key("is_json");
  w.boolean(e.is_json);
  w.close_object();
}

void write_body(Writer& w, const StreamOpened& m) {
  w.key("mode");
  w.text(stream_mode_name(m.mode));
  w.key("status_code");
  w.unsigned_number(m.status_code);
  w.key("content_type");
  w.text(m.content_type);
  w.key("content_length");
  w.optional(m.content_length, [&](std::uint64_t v) { w.unsigned_number(v); });
  w.key("content_encoding");
  w.optional(m.content_encoding, [&](const std::string& v) { w.text(v); });
  w.key("http_version");
  w.text(m.http_version);
  w.key("at_ms");
  w.number(m.at_ms);
  w.key("note");
  w.optional(m.note, [&](const std::string& v) { w.text(v); });
}

void write_body(Writer& w, const StreamBatch& m) {
  w.key("events");
  w.open_array();
  for (const auto& event : m.events) {
    w.element();
    write_event(w, event);
  }
  w.close_array();
  w.key("progress");
  write_progress(w, m.progress);
}

void write_body(Writer& w, const StreamClosed& m) {
  w.key("reason");
  w.text(stream_close_reason_name(m.reason));
  w.key("message");
  w.text(m.message);
  w.key("progress");
  write_progress(w, m.progress);
}

constexpr std::string_view type_name(const StreamOpened&) { return "opened"; }
constexpr std::string_view type_name(const StreamBatch&) { return "batch"; }
constexpr std::string_view type_name(const StreamClosed&) { return "closed"; }

}  // namespace

std::string stream_message_json(const StreamMessage& message) {
  Writer w;
  w.open_object();
  std::visit(
      [&](const auto& m) {
        w.key("type");
        w.text(type_name(m));
        write_body(w, m);
      },
      message);
  w.close_object();
  return w.take();
}

}  // namespace corvanite
