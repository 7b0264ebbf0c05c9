#pragma once
// How long a page's bridge connection waits on the page.

#include <chrono>

namespace corvanite::desktop {

struct BridgeTimeouts {
  //! For the WebSocket's opening handshake, and again for its closing one.
  std::chrono::steady_clock::duration handshake = std::chrono::seconds(30);
  //! A page heard nothing from for half of this is pinged; one that then sends nothing at
  //! all (not even the pong) for the other half is let go.
  std::chrono::steady_clock::duration idle = std::chrono::seconds(300);
};

}  // namespace corvanite::desktop
