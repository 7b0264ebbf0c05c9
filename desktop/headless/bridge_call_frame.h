#pragma once
// Reading one command frame that a page sent over the bridge: JSON text
// {"t":"call","id":<u32>,"cmd":"<name>","args":…}. A key that a frame, its argument
// object or any object inside an argument holds twice is refused with the record
// reader's "duplicate field" text: the frame's `id` twice leaves no usable id, `t`, `cmd`
// or `args` twice make it no call, and an argument holding a repeated key cannot be read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/bridge/call_arguments.h"

namespace corvanite::desktop {

struct BridgeCallFrame {
  std::uint32_t id = 0;
  //! False: the frame has a usable id but is not a well-formed call (it gets a rejection).
  bool is_call = false;
  //! Why the frame is not a call: the rejection's text.
  std::string refusal;
  std::string cmd;
  CallArguments args;  //!< an empty argument object when the frame has none (or a null one)
};

//! "The bridge frame is not a call: it needs \"t\":\"call\" and a text \"cmd\"".
extern const std::string_view kNotACallText;

//! None when the text is not a JSON object with one unsigned 32-bit `id`. The text is read
//! in one pass straight into the argument tree; what that pass does not take (text that is
//! not JSON, nesting deeper than a tree holds, an id of 0, arguments that are no object
//! holding a repeated key) is read through the JSON document, which gives the same frame
//! for everything the pass takes. An argument with several repeated keys is refused
//! naming the least of them in byte order.
std::optional<BridgeCallFrame> read_bridge_call_frame(std::string_view text);

//! For a frame that read_bridge_call_frame gives nothing for: the id of the call it was
//! meant to be, when what keeps it from reading is only `\u` escapes of lone surrogates
//! (which no JSON reader here takes), so that this one call is refused while the session
//! goes on. None for any other frame.
std::optional<std::uint32_t> call_id_behind_lone_surrogates(std::string_view text);

//! The one pass alone: `declined` when it leaves the text to the document; otherwise
//! `frame` is what the document would give.
struct OnePassCallFrame {
  bool declined = false;
  std::optional<BridgeCallFrame> frame;
};
OnePassCallFrame read_bridge_call_frame_in_one_pass(std::string_view text);

//! The frame through the JSON document of the text. nlohmann's parser and destructor keep
//! heap stacks and nothing here copies or writes the document, so a frame of any nesting is
//! read; each argument is converted only as deep as a tree holds.
std::optional<BridgeCallFrame> read_bridge_call_frame_through_document(std::string_view text);

}  // namespace corvanite::desktop
