/*
 * Wraps an nghttp2 client session so that a driver only moves bytes and looks at streams. submit()
 * queues a request and makes its H2Stream entry; collect_output() pulls the bytes to write, during
 * which the library calls back for body data; feed() pushes received bytes in, and the callbacks
 * fill the same entries with head, body and outcome. The entries live in one map until forget()
 * takes them out. Calls that queue something, feed() included, put nothing on the wire themselves,
 * so collect_output() has to follow them.
 */
#include "core/http/http2/h2_session.h"

#include <nghttp2/nghttp2.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>

#include "core/http/http2/frame_log.h"
#include "core/http/http2/h2_memory_pool.h"

namespace corvanite {

namespace {

// Headers that only mean something to an HTTP/1.1 connection; HTTP/2 forbids them.
bool is_connection_specific(std::string_view name, std::string_view value) {
  // HTTP/2 allows "te" only with the value "trailers". The comparisons here are exact, so names
  // must already be in lower case.
  if (name == "te") return value != "trailers";
  return name == "connection" || name == "keep-alive" || name == "proxy-connection" ||
         name == "transfer-encoding" || name == "upgrade" || name == "host";
}

// Room for a usual response head at its first, so that it is not grown field by field.
constexpr std::size_t kHeadFieldsReserved = 8;
constexpr std::size_t kHeadTextReserved = 256;
// Forgotten streams kept for the next ones, so that a connection with many streams in
// flight does not allocate a stream and its head per answer; a head whose room grew past
// the second figure gives it back.
constexpr std::size_t kSpareStreams = 128;
constexpr std::size_t kSpareHeadTextBytes = 4096;

nghttp2_nv make_nv(std::string_view name, std::string_view value) {
  // The library's struct takes non-const pointers, hence the casts. It holds only pointers into
  // the caller's strings, which must live until the list has been submitted.
  return nghttp2_nv{reinterpret_cast<uint8_t*>(const_cast<char*>(name.data())),
                    reinterpret_cast<uint8_t*>(const_cast<char*>(value.data())), name.size(), value.size(),
                    NGHTTP2_NV_FLAG_NONE};
}

}  // namespace

void H2HeadFields::add(std::string_view name, std::string_view value) {
  // True only before the first field: clear() keeps the capacity, so a recycled head skips this.
  if (ends_.capacity() == 0) {
    ends_.reserve(2 * kHeadFieldsReserved);
    text_.reserve(kHeadTextReserved);
  }
  // Adding "age" with "5" to an empty head makes the text "age5" and the ends 3 and 4. The 32-bit
  // offsets suffice because on_header() checks the limit on the whole list before it adds a field.
  text_.append(name);
  ends_.push_back(static_cast<std::uint32_t>(text_.size()));
  text_.append(value);
  ends_.push_back(static_cast<std::uint32_t>(text_.size()));
}

void H2HeadFields::clear() {
  text_.clear();
  ends_.clear();
}

std::vector<HeaderPair> H2HeadFields::pairs() const {
  std::vector<HeaderPair> out;
  out.reserve(size());
  std::uint32_t start = 0;
  // Steps over two ends per field. A field's name starts where the value before it ended, so only
  // the ends need storing.
  for (std::size_t i = 0; i < ends_.size(); i += 2) {
    const std::uint32_t name_end = ends_[i];
    const std::uint32_t value_end = ends_[i + 1];
    out.emplace_back(text_.substr(start, name_end - start), text_.substr(name_end, value_end - name_end));
    start = value_end;
  }
  return out;
}

struct H2ClientSession::Impl {
  H2MemoryPool pool;  //!< the library's memory; outlives the session
  // Carries the address of `pool`, and the session is given the address of this whole object for
  // its callbacks, so an Impl must not move once the session exists.
  nghttp2_mem memory{&pool, &pool_allocate, &pool_release, &pool_allocate_zeroed, &pool_reallocate};
  nghttp2_session* session = nullptr;
  using Streams = std::unordered_map<std::int32_t, H2Stream>;
  Streams streams;                                //!< node-based: a stream's address stays put
  std::vector<Streams::node_type> spare_streams;  //!< forgotten ones, to be used again
  std::vector<std::int32_t> closed_since;                //!< closed since take_closed() last ran
  std::string last_error;
  int last_error_code = 0;
  // The stream the last look-up found: a frame's callbacks come one after another for the
  // same stream (one per header of a head), so most look-ups are this one.
  std::int32_t last_id = 0;
  // Either null or the entry of `last_id` in `streams`. It may be kept across insertions because a
  // rehash does not move the map's elements.
  H2Stream* last_stream = nullptr;
  std::vector<nghttp2_nv> nva;  //!< the header list of the request being submitted, kept between requests

  ~Impl() {
    // Runs before the members are destroyed, so the pool is still there to take back the library's
    // blocks.
    if (session) nghttp2_session_del(session);
  }

  static Impl& of(void* user_data) { return *static_cast<Impl*>(user_data); }

  static void* pool_allocate(size_t size, void* pool) { return static_cast<H2MemoryPool*>(pool)->allocate(size); }
  static void pool_release(void* block, void* pool) { static_cast<H2MemoryPool*>(pool)->release(block); }
  static void* pool_allocate_zeroed(size_t count, size_t size, void* pool) {
    return static_cast<H2MemoryPool*>(pool)->allocate_zeroed(count, size);
  }
  static void* pool_reallocate(void* block, size_t size, void* pool) {
    return static_cast<H2MemoryPool*>(pool)->reallocate(block, size);
  }

  // Returns null for an id that is unknown or forgotten. A miss leaves the remembered stream as it
  // was.
  H2Stream* find(std::int32_t id) {
    if (id == last_id && last_stream != nullptr) return last_stream;
    auto it = streams.find(id);
    if (it == streams.end()) return nullptr;
    last_id = id;
    last_stream = &it->second;
    return last_stream;
  }

  void erase(std::int32_t id) {
    // Without this, find() would go on returning the stream after it left the map. Only the
    // pointer is cleared, which is why find() tests it as well as the id.
    if (id == last_id) last_stream = nullptr;
    auto node = streams.extract(id);
    // Parks the map node itself, so its reuse needs no new allocation. With 128 already parked,
    // the node is freed when this function returns.
    if (!node.empty() && spare_streams.size() < kSpareStreams) spare_streams.push_back(std::move(node));
  }

  //! A new stream's entry, made from a spare one (keeping its head's room) when there is one.
  H2Stream& add(std::int32_t id) {
    if (spare_streams.empty()) {
      H2Stream& stream = streams[id];
      stream.id = id;
      return stream;
    }
    Streams::node_type node = std::move(spare_streams.back());
    spare_streams.pop_back();
    // The parked stream still holds its old request's state. Its head is moved out first, because
    // the assignment of a fresh H2Stream would otherwise throw away the buffer that is to be
    // reused.
    H2HeadFields head = std::move(node.mapped().headers);
    node.mapped() = H2Stream{};
    if (head.capacity() <= kSpareHeadTextBytes) {
      head.clear();
      node.mapped().headers = std::move(head);
    }
    node.mapped().id = id;
    // A node's key can be changed only while the node is outside the map, so this comes before the
    // insertion.
    node.key() = id;
    return streams.insert(std::move(node)).position->second;
  }

  static int on_header(nghttp2_session*, const nghttp2_frame* frame, const uint8_t* name, size_t namelen,
                       const uint8_t* value, size_t valuelen, uint8_t, void* user_data) {
    // Called once per header field, before on_frame_recv() reports the frame they belong to. A
    // stream that is no longer in the map has its fields passed over without an error.
    if (frame->hd.type != NGHTTP2_HEADERS) return 0;
    H2Stream* stream = of(user_data).find(frame->hd.stream_id);
    if (!stream) return 0;
    // Trailers are kept for streams whose body is fed from a queue (calls); the others
    // pass over them.
    if (stream->head_done && !stream->request_queue) return 0;
    // The size of a header list counts every field with 32 bytes of overhead.
    stream->header_list_bytes += namelen + valuelen + 32;
    // A 10-byte name with a 20-byte value counts as 10 + 20 + 32 = 62 bytes. The check comes
    // before the field is stored, so what is kept stays within the limit. The text set here
    // survives the reset, because on_stream_close() does not replace an existing failure.
    if (stream->header_list_bytes > kH2MaxHeaderListBytes) {
      stream->failure = fmt::format("response header list is larger than {} bytes", kH2MaxHeaderListBytes);
      return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;  // resets the stream
    }
    const std::string_view n(reinterpret_cast<const char*>(name), namelen);
    const std::string_view v(reinterpret_cast<const char*>(value), valuelen);
    if (stream->head_done) {
      if (!n.empty() && n.front() != ':') stream->trailers.emplace_back(std::string(n), std::string(v));
      return 0;
    }
    if (n == ":status") {
      unsigned code = 0;
      // For "204" the code goes 2, 20, 204.
      for (char c : v) code = code * 10 + static_cast<unsigned>(c - '0');  // validated by the library
      stream->status = static_cast<std::uint16_t>(code);
    } else if (!n.empty() && n.front() != ':') {
      stream->headers.add(n, v);
    }
    return 0;
  }

  static int on_frame_recv(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
    Impl& self = of(user_data);
    // A GOAWAY without an error is not recorded as a failure, since streams the server has
    // accepted can still finish after it.
    if (frame->hd.type == NGHTTP2_GOAWAY && frame->goaway.error_code != NGHTTP2_NO_ERROR) {
      self.last_error = fmt::format("connection closed by the server (GOAWAY {})",
                                    h2_error_code_name(frame->goaway.error_code));
    }
    if (frame->hd.type != NGHTTP2_HEADERS || !(frame->hd.flags & NGHTTP2_FLAG_END_HEADERS)) return 0;
    H2Stream* stream = self.find(frame->hd.stream_id);
    // Once the final head is in, a further HEADERS frame carries trailers and must not touch the
    // head's state.
    if (!stream || stream->head_done) return 0;
    if (stream->status >= 100 && stream->status < 200) {
      // An interim answer: the final head is still to come.
      stream->status = 0;
      // Drops the interim fields so that they neither mix with the final head nor count towards
      // its size limit. After a 103, for instance, the status is 0 again until the final head
      // comes.
      stream->headers.clear();
      stream->header_list_bytes = 0;
      return 0;
    }
    stream->head_done = true;
    stream->head_ended_stream = (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) != 0;
    stream->header_list_bytes = 0;  // trailers have their own list
    return 0;
  }

  static int on_data_chunk(nghttp2_session*, uint8_t, int32_t stream_id, const uint8_t* data, size_t len,
                           void* user_data) {
    // Pieces are appended until the driver takes them out of `body_pending`. Data for a forgotten
    // stream is dropped.
    if (H2Stream* stream = of(user_data).find(stream_id)) {
      stream->body_pending.append(reinterpret_cast<const char*>(data), len);
    }
    return 0;
  }

  static int on_stream_close(nghttp2_session*, int32_t stream_id, uint32_t error_code, void* user_data) {
    Impl& self = of(user_data);
    H2Stream* stream = self.find(stream_id);
    if (!stream) return 0;
    stream->closed = true;
    // A stream is listed only while its entry exists; one forgotten before it closes is not
    // reported by take_closed().
    self.closed_since.push_back(stream_id);
    // The first reason wins: a failure set earlier stays. Otherwise a connection-level text, such
    // as that of a GOAWAY, is preferred to the bare stream error code, as it tells more.
    if (error_code != NGHTTP2_NO_ERROR && !stream->failure) {
      stream->failure = self.last_error.empty()
                            ? fmt::format("stream closed with error {}", h2_error_code_name(error_code))
                            : self.last_error;
    }
    return 0;
  }

  // Keeps the library's latest message and code, replacing earlier ones. The text also ends up in
  // the failures of streams that close with an error afterwards.
  static int on_error(nghttp2_session*, int code, const char* msg, size_t len, void* user_data) {
    of(user_data).last_error.assign(msg, len);
    of(user_data).last_error_code = code;
    return 0;
  }

  static ssize_t read_queue(H2Stream& stream, uint8_t* buf, size_t length, uint32_t* data_flags) {
    H2BodyQueue& queue = *stream.request_queue;
    std::size_t written = 0;
    // With the pieces "abc" and "defgh" and room for 5 bytes, this writes "abcde", drops the first
    // piece and leaves the offset at 2; the next call goes on with "fgh". An empty piece copies
    // nothing and is dropped.
    while (written < length && !queue.pieces.empty()) {
      const std::string& front = queue.pieces.front();
      const std::size_t n = std::min(length - written, front.size() - queue.offset);
      std::memcpy(buf + written, front.data() + queue.offset, n);
      written += n;
      queue.offset += n;
      if (queue.offset == front.size()) {
        queue.pieces.pop_front();
        queue.offset = 0;
      }
    }
    // May be set along with the last bytes, or with none when the queue was closed after its last
    // piece had gone out; the stream then ends with an empty DATA frame.
    if (queue.pieces.empty() && queue.closed) *data_flags |= NGHTTP2_DATA_FLAG_EOF;
    if (written == 0 && !queue.closed) {
      // Returning 0 without the end flag would not pause the stream. The deferral makes the
      // library stop asking until resume(), which acts only when it finds this flag set.
      queue.deferred = true;
      return NGHTTP2_ERR_DEFERRED;
    }
    return static_cast<ssize_t>(written);
  }

  static ssize_t read_body(nghttp2_session*, int32_t stream_id, uint8_t* buf, size_t length, uint32_t* data_flags,
                           nghttp2_data_source*, void* user_data) {
    H2Stream* stream = of(user_data).find(stream_id);
    if (stream && stream->request_queue) return read_queue(*stream, buf, length, data_flags);
    // A stream forgotten while its body was still being sent ends up here, and its body is ended
    // early.
    if (!stream || !stream->request_body) {
      *data_flags |= NGHTTP2_DATA_FLAG_EOF;
      return 0;
    }
    const std::string& body = *stream->request_body;
    // When asked for 16384 bytes at a time, a 20000-byte body goes out as 16384 and then 3616, the
    // second with the end flag.
    const std::size_t n = std::min(length, body.size() - stream->request_body_sent);
    std::memcpy(buf, body.data() + stream->request_body_sent, n);
    stream->request_body_sent += n;
    if (stream->request_body_sent == body.size()) *data_flags |= NGHTTP2_DATA_FLAG_EOF;
    return static_cast<ssize_t>(n);
  }
};

H2ClientSession::H2ClientSession() : impl_(std::make_unique<Impl>()) {}
H2ClientSession::~H2ClientSession() = default;

// Any early return destroys `out`, and with it the session if one was made.
Result<std::unique_ptr<H2ClientSession>> H2ClientSession::create(H2Windows windows) {
  std::unique_ptr<H2ClientSession> out(new H2ClientSession());
  Impl& impl = *out->impl_;

  nghttp2_session_callbacks* callbacks = nullptr;
  nghttp2_option* option = nullptr;
  if (nghttp2_session_callbacks_new(&callbacks) != 0 || nghttp2_option_new(&option) != 0) {
    if (callbacks) nghttp2_session_callbacks_del(callbacks);
    return make_error(CoreErrorKind::NetworkError, "HTTP/2 handshake failed: out of memory");
  }
  nghttp2_session_callbacks_set_on_header_callback(callbacks, &Impl::on_header);
  nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, &Impl::on_frame_recv);
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, &Impl::on_data_chunk);
  nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, &Impl::on_stream_close);
  nghttp2_session_callbacks_set_error_callback2(callbacks, &Impl::on_error);
  // Until the server's SETTINGS arrive, the library assumes this many concurrent streams are
  // allowed and holds back requests beyond it.
  nghttp2_option_set_peer_max_concurrent_streams(option, kH2StreamsBeforeServerSettings);
  // Pushed streams are never wanted (the settings below say so too).
  nghttp2_option_set_max_reserved_remote_streams(option, 0);
  const int rv = nghttp2_session_client_new3(&impl.session, callbacks, &impl, option, &impl.memory);
  // The session has taken what it needs from both objects, so they are freed here whether or not
  // it was created.
  nghttp2_session_callbacks_del(callbacks);
  nghttp2_option_del(option);
  if (rv != 0) {
    return make_error(CoreErrorKind::NetworkError, fmt::format("HTTP/2 handshake failed: {}", nghttp2_strerror(rv)));
  }

  const std::array<nghttp2_settings_entry, 4> settings{{
      {NGHTTP2_SETTINGS_ENABLE_PUSH, 0},
      {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, windows.stream_bytes},
      {NGHTTP2_SETTINGS_MAX_FRAME_SIZE, kH2MaxFrameBytes},
      {NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE, kH2MaxHeaderListBytes},
  }};
  int err = nghttp2_submit_settings(impl.session, NGHTTP2_FLAG_NONE, settings.data(), settings.size());
  if (err == 0) {
    // The initial window size in SETTINGS covers streams only; the connection's window, stream 0,
    // starts at 65535 and has to be raised separately. The default of 5242880 adds 5177345 bytes.
    // The figure must fit a signed 32-bit integer, as HTTP/2 windows do.
    err = nghttp2_session_set_local_window_size(impl.session, NGHTTP2_FLAG_NONE, 0,
                                                static_cast<int32_t>(windows.connection_bytes));
  }
  if (err != 0) {
    return make_error(CoreErrorKind::NetworkError, fmt::format("HTTP/2 handshake failed: {}", nghttp2_strerror(err)));
  }
  return out;
}

Result<std::int32_t> H2ClientSession::submit(const H2RequestHead& head) {
  // nghttp2 copies the list before submit returns.
  std::vector<nghttp2_nv>& nva = impl_->nva;
  // The entries point into the strings of an earlier request's head and must not be read again;
  // only the vector's room is reused.
  nva.clear();
  nva.reserve(head.headers.size() + 4);
  // HTTP/2 requires the pseudo-headers to come before every ordinary field, so these four go in
  // first.
  nva.push_back(make_nv(":method", head.method));
  nva.push_back(make_nv(":scheme", head.scheme));
  nva.push_back(make_nv(":authority", head.authority));
  nva.push_back(make_nv(":path", head.path));
  for (const auto& [name, value] : head.headers) {
    if (!is_connection_specific(name, value)) nva.push_back(make_nv(name, value));
  }
  // A null or empty body gets no provider, so the request ends with its head. A queue always
  // counts as a body, even while it has no pieces, since more may come.
  const bool has_body = head.body_queue || (head.body && !head.body->empty());
  nghttp2_data_provider provider{};
  provider.read_callback = &Impl::read_body;
  const int32_t id = nghttp2_submit_request(impl_->session, nullptr, nva.data(), nva.size(),
                                            has_body ? &provider : nullptr, nullptr);
  // A negative id is an error code, for example when the connection's stream ids are used up. No
  // entry has been made by then, so nothing needs undoing.
  if (id < 0) {
    return make_error(CoreErrorKind::InvalidConfig, fmt::format("Could not build request: {}", nghttp2_strerror(id)));
  }
  // The entry can be made after the submission because the library only queues the request there
  // and first calls read_body() while output is collected.
  H2Stream& stream = impl_->add(id);
  if (head.body_queue) {
    stream.request_queue = head.body_queue;
  } else if (has_body) {
    stream.request_body = head.body;
  }
  return id;
}

void H2ClientSession::resume(std::int32_t id) {
  H2Stream* stream = impl_->find(id);
  // Unless the stream was deferred, the library will ask for more by itself. The driver can
  // therefore call this after every piece it adds.
  if (!stream || !stream->request_queue || !stream->request_queue->deferred) return;
  stream->request_queue->deferred = false;
  nghttp2_session_resume_data(impl_->session, id);
}

void H2ClientSession::cancel(std::int32_t id) {
  H2Stream* stream = impl_->find(id);
  if (!stream || stream->closed) return;
  // The entry stays in the map. on_stream_close() marks it closed once the reset has gone through
  // collect_output(), and the driver still has to forget it.
  nghttp2_submit_rst_stream(impl_->session, NGHTTP2_FLAG_NONE, id, NGHTTP2_CANCEL);
}

// The pointer holds until forget() is called for the id; after that the entry may be wiped and
// given to another stream.
H2Stream* H2ClientSession::stream(std::int32_t id) { return impl_->find(id); }

// An id that has closed but was not yet taken stays in the closed list, so take_closed() can still
// name a forgotten stream, for which stream() returns null.
void H2ClientSession::forget(std::int32_t id) { impl_->erase(id); }

void H2ClientSession::take_closed(std::vector<std::int32_t>& out) {
  out.insert(out.end(), impl_->closed_since.begin(), impl_->closed_since.end());
  impl_->closed_since.clear();
}

Result<void> H2ClientSession::collect_output(std::string& out) {
  for (;;) {
    const uint8_t* data = nullptr;
    // Returns one chunk per call in memory that is valid only until the next call, so the bytes
    // are copied out at once. Body data is read and streams may be reported closed in here. On an
    // error, `out` keeps the chunks appended before it.
    const ssize_t n = nghttp2_session_mem_send(impl_->session, &data);
    if (n < 0) {
      return make_error(CoreErrorKind::NetworkError, nghttp2_strerror(static_cast<int>(n)));
    }
    if (n == 0) return {};
    out.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
  }
}

Result<void> H2ClientSession::feed(std::string_view bytes) {
  // The callbacks run inside this call. None of them ever asks for a pause, so a result that is
  // not negative means all the bytes were used.
  const ssize_t n =
      nghttp2_session_mem_recv(impl_->session, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  if (n < 0) {
    // Fills in the code only if on_error() has not already stored one, which would be closer to
    // the cause.
    if (impl_->last_error_code == 0) impl_->last_error_code = static_cast<int>(n);
    return make_error(CoreErrorKind::NetworkError,
                      impl_->last_error.empty() ? nghttp2_strerror(static_cast<int>(n)) : impl_->last_error);
  }
  return {};
}

bool H2ClientSession::alive() const {
  return nghttp2_session_want_read(impl_->session) != 0 || nghttp2_session_want_write(impl_->session) != 0;
}

bool H2ClientSession::wants_read() const { return nghttp2_session_want_read(impl_->session) != 0; }

bool H2ClientSession::accepts_new_streams() const {
  return nghttp2_session_check_request_allowed(impl_->session) != 0;
}

// A GOAWAY from the server sets only the text, so this can be 0 while connection_failure() has a
// specific message.
int H2ClientSession::connection_failure_code() const { return impl_->last_error_code; }

std::string H2ClientSession::connection_failure() const {
  return impl_->last_error.empty() ? "connection ended before the response was complete" : impl_->last_error;
}

}  // namespace corvanite
