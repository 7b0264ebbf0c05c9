#pragma once
// The headless transport: the app's pages and the command bridge served to an ordinary
// browser on 127.0.0.1. Pages are plain HTTP GETs; commands travel over one WebSocket
// at /ipc, accepted only when Host, Origin and the per-launch token are right, before
// anything runs.
//
// Frames on /ipc (text frames are JSON):
//   page -> host   {"t":"call","id":n,"cmd":"name","args":{...}}
//   host -> page   {"t":"ok","id":n,"value":...}   {"t":"err","id":n,"error":{kind,message}}
//                  {"t":"reject","id":n,"text":"..."}   {"t":"ch","ch":id,"frame":{index,message|end}}
//                  binary: 4-byte little-endian call id, then the raw-byte reply
//   Channel frames that wait one behind the other leave together as one text message,
//   the JSON array of those frames in order ([{"t":"ch",...},{"t":"ch",...}]); replies,
//   raw bytes and a channel frame over 16 KiB are always a message of their own, so a
//   message is one frame object or an array of channel frames, and the order of the
//   messages is the order the frames were given in.

#include <cstdint>
#include <memory>
#include <string>

#include "core/error.h"
#include "desktop/bridge/call_router.h"
#include "desktop/headless/bridge_timeouts.h"
#include "desktop/shell/asset_table.h"

namespace corvanite {
class LocalServer;
class Runtime;
}  // namespace corvanite

namespace corvanite::desktop {

//! The subprotocol that carries the token: "corvanite.<token>".
inline constexpr std::string_view kTokenProtocolPrefix = "corvanite.";

class HeadlessServer {
 public:
  //! Listens on 127.0.0.1:`port` (0 picks a free port) with a fresh random token, on
  //! `runtime`, which must outlive the server; its bridge connections wait on their
  //! pages as `bridge_timeouts` say.
  static Result<std::unique_ptr<HeadlessServer>> start(Runtime& runtime, CallRouter router,
                                                        std::shared_ptr<const AssetTable> assets, std::uint16_t port,
                                                        BridgeTimeouts bridge_timeouts = {});
  ~HeadlessServer();

  std::uint16_t port() const;
  const std::string& token() const;
  //! "http://127.0.0.1:<port>/#token=<token>"
  std::string url() const;
  //! Stops accepting, closes every connection and waits (up to a second) for them to
  //! end; idempotent.
  void stop();
  //! The server's slot on the local-server spine: its status and counts.
  LocalServer& slot() const { return *slot_; }

  struct Impl;

 private:
  HeadlessServer(std::shared_ptr<Impl> impl, std::shared_ptr<LocalServer> slot)
      : impl_(std::move(impl)), slot_(std::move(slot)) {}
  std::shared_ptr<Impl> impl_;
  std::shared_ptr<LocalServer> slot_;
};

//! 32 random bytes from the system's CSPRNG as 64 lower-case hex digits.
Result<std::string> new_launch_token();

}  // namespace corvanite::desktop
