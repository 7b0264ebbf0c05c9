#pragma once
// The command table: one row per command. A row is written once (name, documentation,
// argument keys with their readers, the core function) with `bind_command` (binder.h);
// the dispatcher, the typed command list and the generated interface bindings are all
// derived from the same rows.

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/reader/record_reader.h"
#include "desktop/bridge/command_call.h"

namespace corvanite {
struct CoreEngine;
class Runtime;
}

namespace corvanite::desktop {

//! What the shell offers commands that act on the application, not the engine.
class AppHandle {
 public:
  virtual ~AppHandle() = default;
  //! Shows and focuses the window labelled "main" unless it is visible; never fails.
  virtual void show_main_window() = 0;
};

//! Application-wide state that command tasks borrow. Set up once before the first call.
struct CommandEnv {
  CoreEngine* engine = nullptr;  //!< the engine state; null = not registered
  AppHandle* app = nullptr;      //!< null in the headless server (no window)
  Runtime* runtime = nullptr;    //!< command tasks run on its io threads; never null
};

//! One JSON argument of a command, in the body's parameter order.
struct CommandArg {
  std::string_view key;               //!< camelCase key in the call's argument object
  reader::TypeInfo (*type)() = nullptr;  //!< from the same codec that reads the argument
  bool optional = false;              //!< absent or null reads as none
};

enum class ReplyForm { Json, RawBytes };

//! What a command answers on success, as the typed command list describes it.
enum class ResultShape {
  Value,     //!< a value of `CommandRow::result`
  Nothing,   //!< null (the body returns no value)
  RawBytes,  //!< raw bytes, outside the typed list
};

struct CommandRow {
  std::string_view name;
  std::string_view doc;
  std::vector<CommandArg> args;
  ReplyForm reply_form = ReplyForm::Json;
  ResultShape result_shape = ResultShape::Nothing;
  reader::TypeInfo (*result)() = nullptr;  //!< set for ResultShape::Value
  //! Decodes the arguments, runs the body and replies; started as a detached task.
  std::function<void(const CommandEnv&, CommandCall)> start;
  //! A coroutine body that does its work on a send lane: called from a lane, its task
  //! starts on that lane (decoding, the body and the reply on one thread). Every other
  //! body starts on the io threads, whatever the caller runs on.
  bool starts_on_caller_lane = false;
};

//! A fixed set of rows, looked up by exact name. Built once; read-only afterwards.
class CommandTable {
 public:
  explicit CommandTable(std::vector<CommandRow> rows);
  //! Byte-exact lookup; no folding, trimming or prefix matching.
  const CommandRow* find(std::string_view name) const;
  std::span<const CommandRow> rows() const { return rows_; }

 private:
  std::vector<CommandRow> rows_;
  std::vector<std::size_t> by_name_;  //!< indexes into rows_, sorted by name
};

//! The application's table: every command whose engine function exists.
const CommandTable& app_command_table();

//! Looks the call's name up and starts its task on env.runtime, moving the call into
//! it. False on a miss; the call is then left to the caller, unanswered.
bool invoke_dispatch(const CommandTable& table, const CommandEnv& env, CommandCall& call);

//! What transports use: dispatches, and answers a miss with the not-found text.
void dispatch_call(const CommandTable& table, const CommandEnv& env, CommandCall call);

}  // namespace corvanite::desktop
