// When a response streams and in which mode, how events are batched and dropped, how
// progress is computed, the live decoder's choice, and each message's exact JSON.

#include <gtest/gtest.h>

#include <zlib.h>

#include "core/http/streaming/event_data.h"
#include "core/http/streaming/stream_json.h"
#include "core/http/streaming/stream_state.h"
#include "tests/core/http/compress_fixtures.h"

namespace corvanite {
namespace {

using Clock = std::chrono::steady_clock;

TEST(StreamMode, DetectByTypeAndLength) {
  struct Case {
    std::string name;
    StreamHeaders headers;
    std::optional<StreamMode> mode;
  };
  const std::vector<Case> cases = {
      {"event stream with charset and a small length", {{"content-type", "Text/Event-Stream; charset=utf-8"}, {"content-length", "100"}}, StreamMode::Sse},
      {"small text with length", {{"content-type", "text/plain"}, {"content-length", "100"}}, std::nullopt},
      {"ndjson", {{"content-type", "application/x-ndjson"}}, StreamMode::Ndjson},
      {"json seq", {{"content-type", "application/json-seq"}}, StreamMode::Ndjson},
      {"2 MB JSON with length", {{"content-type", "application/json"}, {"content-length", "2000000"}}, StreamMode::Download},
      {"JSON without length", {{"content-type", "application/json"}}, StreamMode::Chunked},
      {"PNG without length", {{"content-type", "image/png"}}, StreamMode::Download},
      {"no type, no length", {}, StreamMode::Chunked},
      {"exactly 1 MiB", {{"content-length", "1048576"}}, StreamMode::Download},
      {"one byte below 1 MiB", {{"content-length", "1048575"}}, std::nullopt},
      {"length with plus and spaces", {{"content-length", " +1048576 "}}, StreamMode::Download},
      {"unreadable length counts as none", {{"content-type", "text/csv"}, {"content-length", "12x"}}, StreamMode::Chunked},
      {"overflowing length counts as none", {{"content-length", "99999999999999999999"}}, StreamMode::Chunked},
      {"xml and yaml and javascript are text", {{"content-type", "application/rss+xml"}}, StreamMode::Chunked},
      {"form type is text", {{"content-type", "application/x-www-form-urlencoded"}}, StreamMode::Chunked},
      {"octet stream without length", {{"content-type", "application/octet-stream"}}, StreamMode::Download},
  };
  for (const auto& c : cases) EXPECT_EQ(detect_stream_mode(c.headers), c.mode) << c.name;
}

TEST(StreamMode, RequestsAndAnswersThatNeverStream) {
  const StreamHeaders with_location{{"location", "/next"}};
  const StreamHeaders none;
  struct Case {
    std::string name;
    StreamEligibility facts;
    const StreamHeaders* headers;
    bool may;
  };
  const std::vector<Case> cases = {
      {"plain GET", {true, "GET", true, false, 200}, &none, true},
      {"no sink", {false, "GET", true, false, 200}, &none, false},
      {"HEAD", {true, "HEAD", true, false, 200}, &none, false},
      {"204", {true, "GET", true, false, 204}, &none, false},
      {"304", {true, "GET", true, false, 304}, &none, false},
      {"followed 302", {true, "GET", true, false, 302}, &with_location, false},
      {"302 not followed", {true, "GET", false, false, 302}, &with_location, true},
      {"302 without Location", {true, "GET", true, false, 302}, &none, true},
      {"401 with Digest pending", {true, "GET", true, true, 401}, &none, false},
      {"401 without Digest", {true, "GET", true, false, 401}, &none, true},
  };
  for (const auto& c : cases) EXPECT_EQ(response_may_stream(c.facts, *c.headers), c.may) << c.name;
}

TEST(LiveDecoder, ChoiceAndNotes) {
  struct Case {
    std::optional<std::string> encoding;
    std::optional<StreamDecoderKind> decoder;
    std::string note_start;  //!< "" when no note
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, ""},
      {"identity", std::nullopt, ""},
      {"Identity", std::nullopt, ""},
      {"gzip", StreamDecoderKind::Gzip, ""},
      {"x-gzip", StreamDecoderKind::Gzip, ""},
      {"gzip, identity", StreamDecoderKind::Gzip, ""},
      {"deflate", StreamDecoderKind::Deflate, ""},
      {"BR", StreamDecoderKind::Brotli, ""},
      {"zstd", StreamDecoderKind::Zstd, ""},
      {"gzip, br", std::nullopt, "The body has several content codings (gzip, br): events show the raw bytes."},
      {"compress", std::nullopt, "The body is compressed with 'compress', which cannot be decoded live"},
  };
  for (const auto& c : cases) {
    const auto choice = choose_live_decoder(c.encoding);
    EXPECT_EQ(choice.decoder, c.decoder) << c.encoding.value_or("(none)");
    if (c.note_start.empty()) { EXPECT_FALSE(choice.note) << c.encoding.value_or("(none)"); }
    else EXPECT_TRUE(choice.note && choice.note->starts_with(c.note_start)) << choice.note.value_or("(no note)");
  }
}

std::string gzip(const std::string& text) {
  z_stream s{};
  deflateInit2(&s, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&s, text.size()) + 32, '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  s.avail_in = static_cast<uInt>(text.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

TEST(LiveDecoder, EachCodingDecodesPieceByPiece) {
  namespace compress = testing::compress;
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "{\"n\":" + std::to_string(i) + "}\n";
  struct Case {
    StreamDecoderKind kind;
    std::string packed;
  };
  const std::vector<Case> cases = {
      {StreamDecoderKind::Gzip, compress::gzip(text)},
      {StreamDecoderKind::Gzip, compress::gzip(text.substr(0, 100)) + compress::gzip(text.substr(100))},
      {StreamDecoderKind::Deflate, compress::zlib_wrap(text)},
      {StreamDecoderKind::Brotli, compress::brotli(text)},
      {StreamDecoderKind::Zstd, compress::zstd(text)},
  };
  for (const auto& c : cases) {
    for (std::size_t piece : {std::size_t(1), std::size_t(13), std::size_t(4096), c.packed.size()}) {
      auto decoder = StreamDecoder::create(c.kind);
      std::string out;
      for (std::size_t i = 0; i < c.packed.size(); i += piece) {
        auto written =
            decoder->write(std::string_view(c.packed).substr(i, piece), [&](std::string_view s) { out.append(s); });
        ASSERT_TRUE(written) << static_cast<int>(c.kind) << " piece " << piece << ": " << written.error();
      }
      EXPECT_EQ(out, text) << static_cast<int>(c.kind) << " piece " << piece;
    }
  }
  // Raw DEFLATE is not accepted live as "deflate".
  auto zlib_only = StreamDecoder::create(StreamDecoderKind::Deflate);
  EXPECT_FALSE(zlib_only->write(compress::raw_deflate(text), [](std::string_view) {}));
}

TEST(LiveDecoder, GzipPieceByPieceAndCorruptData) {
  const std::string text = "data: hello\n\n" + std::string(5000, 'x');
  const std::string packed = gzip(text);
  auto decoder = StreamDecoder::create(StreamDecoderKind::Gzip);
  std::string out;
  for (std::size_t i = 0; i < packed.size(); i += 7) {
    auto written = decoder->write(std::string_view(packed).substr(i, 7), [&](std::string_view s) { out.append(s); });
    ASSERT_TRUE(written) << written.error();
  }
  EXPECT_EQ(out, text);

  auto broken = StreamDecoder::create(StreamDecoderKind::Gzip);
  std::string junk = packed;
  junk[0] = 'X';  // not a gzip header
  auto written = broken->write(junk, [](std::string_view) {});
  EXPECT_FALSE(written);
}

StreamState open_state(StreamMode mode, std::vector<StreamMessage>& sent, StreamHeaders headers = {}) {
  StreamSink sink = [&sent](const StreamMessage& m) { sent.push_back(m); };
  return build_stream_opened(std::move(sink), mode, StreamHead{200, &headers, "HTTP/1.1", Clock::now()});
}

TEST(StreamBatching, FullBatchDropsTheRestAndSeqCountsOn) {
  std::vector<StreamMessage> sent;
  StreamState state = open_state(StreamMode::Ndjson, sent);
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<StreamOpened>(sent[0]));
  for (int i = 0; i < 2005; ++i) {
    StreamEvent event = new_stream_event(state, StreamEventKind::Line, "line", 2);
    event.data = "1";
    stream_batch_push(state, std::move(event));
  }
  EXPECT_EQ(state.batch.size(), kMaxBatchEvents);
  EXPECT_EQ(state.progress.events, 2005u);
  EXPECT_EQ(state.progress.events_dropped, 5u);
  EXPECT_EQ(state.seq, 2005u);
  stream_flush_if_due(state, true);
  ASSERT_EQ(sent.size(), 2u);
  const auto& batch = std::get<StreamBatch>(sent[1]);
  EXPECT_EQ(batch.events.size(), kMaxBatchEvents);
  EXPECT_EQ(batch.events.front().seq, 1u);
  EXPECT_EQ(batch.events.back().seq, 2000u);
  EXPECT_EQ(batch.progress.events_dropped, 5u);
  // The next event starts a fresh batch and keeps counting.
  StreamEvent next = new_stream_event(state, StreamEventKind::Line, "line", 2);
  EXPECT_EQ(next.seq, 2006u);
}

TEST(StreamBatching, DataLimitOfTwoMiB) {
  std::vector<StreamMessage> sent;
  StreamState state = open_state(StreamMode::Chunked, sent);
  for (int i = 0; i < 130; ++i) {
    StreamEvent event = new_stream_event(state, StreamEventKind::Chunk, "chunk", 16'384);
    event.data = std::string(16'384, 'a');
    stream_batch_push(state, std::move(event));
  }
  EXPECT_EQ(state.batch.size(), 128u);  // 128 x 16 KiB = 2 MiB exactly
  EXPECT_EQ(state.progress.events_dropped, 2u);
}

TEST(StreamBatching, BatchesLeaveAtMostEvery50ms) {
  std::vector<StreamMessage> sent;
  StreamState state = open_state(StreamMode::Download, sent);
  const Clock::time_point t0 = state.opened_at;
  state.pending = true;
  EXPECT_EQ(stream_flush_due_at(state), t0);  // at once before the first batch
  stream_flush_if_due(state, false, t0 + std::chrono::milliseconds(1));
  EXPECT_EQ(sent.size(), 2u);
  state.pending = true;
  stream_flush_if_due(state, false, t0 + std::chrono::milliseconds(11));
  EXPECT_EQ(sent.size(), 2u);  // not due yet: waits for the timer or the forced send
  EXPECT_EQ(stream_flush_due_at(state), t0 + std::chrono::milliseconds(51));
  stream_flush_if_due(state, false, t0 + std::chrono::milliseconds(51));
  EXPECT_EQ(sent.size(), 3u);
  // Nothing pending: nothing sent, not even when forced.
  stream_flush_if_due(state, true, t0 + std::chrono::milliseconds(200));
  EXPECT_EQ(sent.size(), 3u);
  EXPECT_EQ(stream_flush_due_at(state), std::nullopt);
}

TEST(StreamBatching, ProgressPercentAndSpeed) {
  std::vector<StreamMessage> sent;
  StreamState with_total = open_state(StreamMode::Download, sent, {{"content-length", "1000"}});
  const Clock::time_point t0 = with_total.opened_at;
  with_total.progress.wire_bytes = 1500;  // more than announced
  with_total.pending = true;
  stream_flush_if_due(with_total, true, t0 + std::chrono::milliseconds(500));
  const auto& p = std::get<StreamBatch>(sent.back()).progress;
  EXPECT_EQ(p.total_bytes, 1000u);
  EXPECT_EQ(p.percent, 100.0);
  EXPECT_DOUBLE_EQ(p.elapsed_ms, 500.0);
  EXPECT_DOUBLE_EQ(p.avg_bps, 3000.0);
  EXPECT_DOUBLE_EQ(p.speed_bps, 3000.0);

  // A second later, the oldest sample has left the window.
  with_total.progress.wire_bytes = 2500;
  with_total.pending = true;
  stream_flush_if_due(with_total, true, t0 + std::chrono::milliseconds(2500));
  const auto& later = std::get<StreamBatch>(sent.back()).progress;
  EXPECT_DOUBLE_EQ(later.speed_bps, 500.0);  // (2500 - 1500) over the 2 s since the 500 ms sample

  std::vector<StreamMessage> other;
  StreamState zero_total = open_state(StreamMode::Download, other, {{"content-length", "0"}});
  zero_total.pending = true;
  stream_flush_if_due(zero_total, true);
  EXPECT_FALSE(std::get<StreamBatch>(other.back()).progress.percent);
  StreamState no_total = open_state(StreamMode::Chunked, other);
  no_total.pending = true;
  stream_flush_if_due(no_total, true);
  EXPECT_FALSE(std::get<StreamBatch>(other.back()).progress.total_bytes);
  EXPECT_FALSE(std::get<StreamBatch>(other.back()).progress.percent);
}

TEST(StreamFeed, ChunksAndLinesBecomeEvents) {
  std::vector<StreamMessage> sent;
  StreamState chunked = open_state(StreamMode::Chunked, sent);
  stream_feed_bytes(chunked, "", false);
  EXPECT_TRUE(chunked.batch.empty());
  stream_feed_bytes(chunked, "hello", false);
  stream_feed_bytes(chunked, std::string("\x89PNG\r\n\x1a\n\0", 9), false);
  ASSERT_EQ(chunked.batch.size(), 2u);
  EXPECT_EQ(chunked.batch[0].bytes, 5u);
  EXPECT_EQ(chunked.batch[0].data, "hello");
  EXPECT_EQ(chunked.batch[0].hex, "68 65 6c 6c 6f");
  EXPECT_TRUE(chunked.batch[1].is_binary);
  EXPECT_EQ(chunked.batch[1].data, "");
  EXPECT_TRUE(chunked.batch[1].hex.starts_with("89 50 4e 47"));

  StreamState ndjson = open_state(StreamMode::Ndjson, sent);
  stream_feed_bytes(ndjson, "{\"a\":1}\r\n\n" + std::string(20'000, 'x'), false);
  stream_feed_bytes(ndjson, {}, true);
  ASSERT_EQ(ndjson.batch.size(), 2u);
  EXPECT_EQ(ndjson.batch[0].bytes, 8u);
  EXPECT_TRUE(ndjson.batch[0].is_json);
  EXPECT_FALSE(ndjson.batch[0].id);
  EXPECT_FALSE(ndjson.batch[0].retry_ms);
  EXPECT_TRUE(ndjson.batch[1].data_truncated);
  EXPECT_EQ(ndjson.batch[1].data.size(), kEventDataCap);

  StreamState download = open_state(StreamMode::Download, sent);
  stream_feed_bytes(download, "anything\n", false);
  EXPECT_TRUE(download.batch.empty());
}

TEST(StreamJson, EachMessageByteForByte) {
  StreamOpened opened{StreamMode::Sse, 200, "text/event-stream", std::nullopt, std::string("gzip"), "HTTP/1.1",
                      1700000000123.456, std::nullopt};
  EXPECT_EQ(stream_message_json(opened),
            R"({"type":"opened","mode":"sse","status_code":200,"content_type":"text/event-stream",)"
            R"("content_length":null,"content_encoding":"gzip","http_version":"HTTP/1.1","at_ms":1700000000123.456,)"
            R"("note":null})");

  StreamEvent event;
  event.seq = 3;
  event.kind = StreamEventKind::Sse;
  event.at_ms = 1700000000200.5;
  event.elapsed_ms = 76.25;
  event.delta_ms = 0.5;
  event.bytes = 42;
  event.event = "price";
  event.id = "7";
  event.retry_ms = 3000;
  event.data = "{\"p\":\"a\\b\"}\n\t\x01";
  event.is_json = false;
  StreamProgress progress;
  progress.bytes_received = 42;
  progress.wire_bytes = 30;
  progress.total_bytes = 100;
  progress.percent = 30.0;
  progress.speed_bps = 1.5;
  progress.avg_bps = std::numeric_limits<double>::infinity();
  progress.elapsed_ms = 80;
  progress.events = 3;
  progress.chunks = 2;
  progress.events_dropped = 0;
  EXPECT_EQ(stream_message_json(StreamBatch{{event}, progress}),
            R"({"type":"batch","events":[{"seq":3,"kind":"sse","at_ms":1700000000200.5,"elapsed_ms":76.25,)"
            R"("delta_ms":0.5,"bytes":42,"event":"price","id":"7","retry_ms":3000,)"
            R"("data":"{\"p\":\"a\\b\"}\n\t\u0001","data_truncated":false,"hex":"","is_binary":false,"is_json":false}],)"
            R"("progress":{"bytes_received":42,"wire_bytes":30,"total_bytes":100,"percent":30,"speed_bps":1.5,)"
            R"("avg_bps":null,"elapsed_ms":80,"events":3,"chunks":2,"events_dropped":0}})");

  EXPECT_EQ(stream_message_json(StreamBatch{{}, StreamProgress{}}),
            R"({"type":"batch","events":[],"progress":{"bytes_received":0,"wire_bytes":0,"total_bytes":null,)"
            R"("percent":null,"speed_bps":0,"avg_bps":0,"elapsed_ms":0,"events":0,"chunks":0,"events_dropped":0}})");

  EXPECT_EQ(stream_message_json(StreamClosed{StreamCloseReason::TimedOut, "Request timeout", StreamProgress{}}),
            R"({"type":"closed","reason":"timed_out","message":"Request timeout","progress":{"bytes_received":0,)"
            R"("wire_bytes":0,"total_bytes":null,"percent":null,"speed_bps":0,"avg_bps":0,"elapsed_ms":0,)"
            R"("events":0,"chunks":0,"events_dropped":0}})");
  // Every written message reads back as JSON.
  EXPECT_TRUE(nlohmann::json::accept(stream_message_json(opened)));
}

}  // namespace
}  // namespace corvanite
