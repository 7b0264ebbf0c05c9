#include "core/http/streaming/stream_json.h"

#include "core/http/streaming/stream_type_info.h"

namespace corvanite {

namespace {

//! About the text's length, so that a batch's buffer is sized once instead of growing
//! (and copying) a dozen times: texts plus the keys and numbers of each event.
std::size_t size_hint(const StreamMessage& message) {
  constexpr std::size_t kMessageOverhead = 512;
  constexpr std::size_t kEventOverhead = 320;
  const auto* batch = std::get_if<StreamBatch>(&message);
  if (!batch) return kMessageOverhead;
  std::size_t size = kMessageOverhead;
  for (const auto& e : batch->events) {
    size += kEventOverhead + e.event.size() + e.data.size() + e.hex.size() + (e.id ? e.id->size() : 0);
  }
  return size;
}

}  // namespace

std::string stream_message_json(const StreamMessage& message) {
  reader::JsonWriter w(reader::DoubleForm::Shortest, size_hint(message));
  reader::Codec<StreamMessage>::write(w, message);
  return w.take();
}

}  // namespace corvanite
