#include "core/reader/yaml_loader.h"

#include <string>
#include <unordered_map>

#include <fmt/core.h>
#include <yaml.h>

#include "core/reader/messages.h"

namespace corvanite::reader {
namespace {

SourcePos position_of(const yaml_mark_t& mark) {
  return {static_cast<std::uint32_t>(mark.line + 1), static_cast<std::uint32_t>(mark.column + 1)};
}

ScalarStyle style_of(yaml_scalar_style_t style) {
  switch (style) {
    case YAML_SINGLE_QUOTED_SCALAR_STYLE: return ScalarStyle::SingleQuoted;
    case YAML_DOUBLE_QUOTED_SCALAR_STYLE: return ScalarStyle::DoubleQuoted;
    case YAML_LITERAL_SCALAR_STYLE: return ScalarStyle::Literal;
    case YAML_FOLDED_SCALAR_STYLE: return ScalarStyle::Folded;
    default: return ScalarStyle::Plain;
  }
}

std::string text_of(const yaml_char_t* s) { return s ? std::string(reinterpret_cast<const char*>(s)) : std::string(); }

//! The parser's error in its own words: the problem, where, and its context when given.
ReadFailure syntax_error(const yaml_parser_t& parser, std::string_view text) {
  std::string message = parser.problem ? parser.problem : "unknown YAML error";
  SourcePos pos{1, 1};
  const yaml_mark_t& mark = parser.problem_mark;
  if (parser.error == YAML_READER_ERROR) {
    // The reader reports a byte offset; count the lines before it.
    std::size_t offset = std::min(parser.problem_offset, text.size());
    std::uint32_t line = 1, column = 1;
    for (std::size_t i = 0; i < offset; ++i) {
      if (text[i] == '\n') ++line, column = 1;
      else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
    }
    pos = {line, column};
    if (parser.problem_offset != 0) message += fmt::format(" at position {}", parser.problem_offset);
  } else {
    pos = position_of(mark);
    message += fmt::format(" at line {} column {}", pos.line, pos.column);
  }
  if (parser.context) {
    message += fmt::format(", {}", parser.context);
    const yaml_mark_t& context = parser.context_mark;
    if ((context.line != 0 || context.column != 0) && (context.line != mark.line || context.column != mark.column)) {
      SourcePos at = position_of(context);
      message += fmt::format(" at line {} column {}", at.line, at.column);
    }
  }
  return ReadFailure{std::move(message), pos, {}, FailurePlace::MessageOnly};
}

class Loader {
 public:
  Loader(std::unique_ptr<Value>& root, std::vector<std::unique_ptr<Value>>& detached)
      : doc_root_(root), detached_(detached) {}

  //! Where the next node goes: the innermost kept container, or nowhere when the node
  //! lies beyond the readers' reach.
  struct Sink {
    bool root = false;
    bool reachable = false;
    std::size_t reach = 1;  //!< the node's depth counted from the root or an anchored node
  };

  Sink sink() const {
    if (levels_.empty()) return {true, true, 1};
    if (levels_.back() == 0) return {};
    const Frame& parent = frames_[levels_.back() - 1];
    if (parent.reach > kYamlDepthBudget) return {};
    return {false, true, parent.reach + 1};
  }

  //! Registers an anchor name at the node that carries it; 0 when there is none.
  std::uint32_t define_anchor(const yaml_char_t* name) {
    if (!name) return 0;
    anchored_.push_back(nullptr);
    auto id = static_cast<std::uint32_t>(anchored_.size());
    anchors_[text_of(name)] = id;
    return id;
  }

  //! Whether an alias's anchor is defined; its number goes to `id`.
  bool find_anchor(const yaml_char_t* name, std::uint32_t& id) const {
    auto it = anchors_.find(text_of(name));
    if (it == anchors_.end()) return false;
    id = it->second;
    return true;
  }

  void leaf(Value v) {
    Sink s = sink();
    if (s.root) return place_root(std::move(v));
    if (s.reachable) return add_to(frames_[levels_.back() - 1], std::move(v));
    if (v.anchor != 0 && !v.alias) detach(std::move(v));
  }

  //! False when containers nest too deep.
  bool start(Value v) {
    if (levels_.size() >= kMaxYamlNesting) return false;
    Sink s = sink();
    if (!s.reachable && v.anchor == 0) {
      levels_.push_back(0);
      return true;
    }
    Frame f;
    f.reach = v.anchor != 0 ? 1 : s.reach;
    f.attach = s.reachable;
    f.node = std::move(v);
    frames_.push_back(std::move(f));
    levels_.push_back(static_cast<std::uint32_t>(frames_.size()));
    return true;
  }

  void end() {
    std::uint32_t level = levels_.back();
    levels_.pop_back();
    if (level == 0) return;
    Frame f = std::move(frames_.back());
    frames_.pop_back();
    finish(std::move(f));
  }

  //! Closes every open container after a loading error; each is marked truncated.
  void close_all() {
    while (!levels_.empty()) {
      if (levels_.back() != 0) frames_[levels_.back() - 1].node.truncated = true;
      end();
    }
  }

  void resolve_aliases() {
    for (Value* alias : aliases_) alias->target = anchored_[alias->anchor - 1];
  }

 private:
  struct Frame {
    Value node;
    std::size_t reach = 1;
    bool attach = true;  //!< false: an anchored node beyond reach, kept on the side
    bool has_key = false;
    Member pending;
  };

  void remember(Value& v) {
    if (v.alias) {
      aliases_.push_back(&v);
    } else if (v.anchor != 0) {
      anchored_[v.anchor - 1] = &v;
    }
  }

  void place_root(Value v) {
    doc_root_ = std::make_unique<Value>(std::move(v));
    remember(*doc_root_);
  }

  void keep_key_aside(Member key) {
    auto holder = std::make_unique<Value>();
    holder->kind = ValueKind::Object;
    holder->members.push_back(std::move(key));
    detached_.push_back(std::move(holder));
  }

  void detach(Value v) {
    detached_.push_back(std::make_unique<Value>(std::move(v)));
    remember(*detached_.back());
  }

  void add_to(Frame& parent, Value v) {
    Value& into = parent.node;
    if (into.kind == ValueKind::Array) {
      into.items.push_back(std::move(v));
      return;
    }
    if (!parent.has_key) {
      parent.pending = Member{};
      parent.pending.key_pos = v.pos;
      if (v.style != ScalarStyle::None && !v.alias) parent.pending.key = v.text;
      if (v.style == ScalarStyle::None || v.alias || v.anchor != 0) {
        auto node = std::make_shared<Value>(std::move(v));
        remember(*node);
        parent.pending.key_node = std::move(node);
      }
      parent.has_key = true;
      return;
    }
    parent.pending.value = std::move(v);
    into.members.push_back(std::move(parent.pending));
    parent.has_key = false;
  }

  void finish(Frame f) {
    // The children's addresses are final from here on: their container's buffers no
    // longer grow, and moving the container keeps them where they are.
    for (auto& item : f.node.items) remember(item);
    for (auto& member : f.node.members) remember(member.value);
    // A key whose value never came (the loading stopped inside the mapping) stays with
    // the document, on the side: the aliases and anchored nodes in it are registered, and
    // freeing it here would leave them dangling.
    if (f.has_key) keep_key_aside(std::move(f.pending));
    if (!f.attach) return detach(std::move(f.node));
    if (levels_.empty()) return place_root(std::move(f.node));
    add_to(frames_[levels_.back() - 1], std::move(f.node));
  }

  std::unique_ptr<Value>& doc_root_;
  std::vector<std::unique_ptr<Value>>& detached_;
  std::vector<Frame> frames_;
  //! One entry per open container, innermost last: 0 for a container whose content is
  //! not kept, otherwise its frame's index plus one.
  std::vector<std::uint32_t> levels_;
  std::unordered_map<std::string, std::uint32_t> anchors_;
  std::vector<const Value*> anchored_;  //!< by anchor number minus one
  std::vector<Value*> aliases_;
};

struct YamlParser {
  yaml_parser_t parser;
  YamlParser() { yaml_parser_initialize(&parser); }
  ~YamlParser() { yaml_parser_delete(&parser); }
  YamlParser(const YamlParser&) = delete;
  YamlParser& operator=(const YamlParser&) = delete;
};

struct Event {
  yaml_event_t event{};
  ~Event() { yaml_event_delete(&event); }
};

Value scalar_node(const yaml_event_t& e, std::uint32_t anchor) {
  Value v = Value::of_string(std::string(reinterpret_cast<const char*>(e.data.scalar.value), e.data.scalar.length));
  v.style = style_of(e.data.scalar.style);
  v.tag = text_of(e.data.scalar.tag);
  v.pos = position_of(e.start_mark);
  v.anchor = anchor;
  return v;
}

Value collection_node(const yaml_event_t& e, ValueKind kind, const yaml_char_t* tag, std::uint32_t anchor) {
  Value v = kind == ValueKind::Array ? Value::array() : Value::object();
  v.tag = text_of(tag);
  v.pos = position_of(e.start_mark);
  v.anchor = anchor;
  return v;
}

}  // namespace

YamlDocument::YamlDocument() = default;
YamlDocument::YamlDocument(YamlDocument&&) noexcept = default;
YamlDocument& YamlDocument::operator=(YamlDocument&&) noexcept = default;

YamlDocument::~YamlDocument() {
  // Children are moved onto a work list before their parent goes, so no destructor
  // call ever runs more than one level deep.
  std::vector<Value> work;
  auto take_children = [&work](Value& v) {
    for (auto& item : v.items) work.push_back(std::move(item));
    for (auto& member : v.members) {
      work.push_back(std::move(member.value));
      member.key_node.reset();
    }
    v.items.clear();
    v.members.clear();
  };
  if (root_) take_children(*root_);
  for (auto& node : detached_) take_children(*node);
  while (!work.empty()) {
    Value v = std::move(work.back());
    work.pop_back();
    take_children(v);
  }
}

YamlDocument load_yaml(std::string_view text) {
  YamlDocument doc;
  Loader loader(doc.root_, doc.detached_);
  YamlParser p;
  yaml_parser_set_input_string(&p.parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  yaml_parser_set_encoding(&p.parser, YAML_UTF8_ENCODING);

  bool in_document = false;
  bool document_done = false;
  for (;;) {
    Event ev;
    if (!yaml_parser_parse(&p.parser, &ev.event)) {
      if (document_done) {
        doc.more_documents_ = true;
      } else {
        doc.load_error_ = syntax_error(p.parser, text);
      }
      break;
    }
    const yaml_event_t& e = ev.event;
    if (e.type == YAML_STREAM_END_EVENT) break;
    if (e.type == YAML_STREAM_START_EVENT || e.type == YAML_NO_EVENT) continue;
    if (document_done) {
      doc.more_documents_ = true;
      break;
    }
    if (e.type == YAML_DOCUMENT_START_EVENT) {
      in_document = true;
      continue;
    }
    if (e.type == YAML_DOCUMENT_END_EVENT) {
      document_done = true;
      continue;
    }
    ++doc.event_count_;
    switch (e.type) {
      case YAML_SCALAR_EVENT:
        loader.leaf(scalar_node(e, loader.define_anchor(e.data.scalar.anchor)));
        break;
      case YAML_ALIAS_EVENT: {
        std::uint32_t id = 0;
        if (!loader.find_anchor(e.data.alias.anchor, id)) {
          doc.load_error_ =
              ReadFailure{std::string(msg::kUnknownAnchor), position_of(e.start_mark), {}, FailurePlace::PositionOnly};
          break;
        }
        Value v;
        v.alias = true;
        v.anchor = id;
        v.pos = position_of(e.start_mark);
        loader.leaf(std::move(v));
        break;
      }
      case YAML_SEQUENCE_START_EVENT:
      case YAML_MAPPING_START_EVENT: {
        bool sequence = e.type == YAML_SEQUENCE_START_EVENT;
        const yaml_char_t* tag = sequence ? e.data.sequence_start.tag : e.data.mapping_start.tag;
        const yaml_char_t* anchor = sequence ? e.data.sequence_start.anchor : e.data.mapping_start.anchor;
        Value v = collection_node(e, sequence ? ValueKind::Array : ValueKind::Object, tag, loader.define_anchor(anchor));
        SourcePos at = v.pos;
        if (!loader.start(std::move(v))) {
          doc.load_error_ = ReadFailure{std::string(msg::kRecursionLimit), at, {}, FailurePlace::PositionOnly};
        }
        break;
      }
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT:
        loader.end();
        break;
      default:
        break;
    }
    if (doc.load_error_) break;
  }
  if (doc.load_error_) loader.close_all();
  if (!doc.root_ && !doc.load_error_ && !in_document) {
    // No document at all (an empty text, or only comments): one empty document.
    Value empty = Value::of_string("");
    empty.style = ScalarStyle::Plain;
    empty.pos = {1, 1};
    doc.root_ = std::make_unique<Value>(std::move(empty));
  }
  loader.resolve_aliases();
  return doc;
}

}  // namespace corvanite::reader
