/*
 * Turns reflection requests and answers into protobuf wire bytes and back without generated
 * message classes. The encoders append fields to a string in ascending field number and build a
 * nested message in a string of its own first, since its length goes ahead of it. Both decoders
 * run on walk_fields, which checks the framing and hands one field at a time to a lambda; text
 * returned by the lambda stops the walk and becomes the decoder's error. Fields with an unknown
 * number or an unexpected wire type are skipped, so newer messages still decode.
 */
#include "core/protocols/grpc/reflection/reflection_messages.h"

#include <fmt/core.h>

namespace corvanite {

namespace {

// The low three bits of a field key. Wire types 3 and 4 have no name here, so walk_fields refuses
// them in its default case.
constexpr std::uint32_t kVarint = 0, kFixed64 = 1, kLengthDelimited = 2, kFixed32 = 5;

// Seven bits a byte, lowest first, the high bit set while more follow: 300 becomes AC 02 (300 &
// 0x7f is 2C, with the high bit AC; 300 >> 7 is 2).
void put_varint(std::string& out, std::uint64_t value) {
  while (value >= 0x80) {
    out += static_cast<char>((value & 0x7f) | 0x80);
    value >>= 7;
  }
  out += static_cast<char>(value);
}

// Key, length, then the bytes: field 3 with "ab" gives 1A 02 61 62, as (3 << 3) | 2 is 1A.
void put_bytes(std::string& out, std::uint32_t field, std::string_view bytes) {
  put_varint(out, (field << 3) | kLengthDelimited);
  put_varint(out, bytes.size());
  out.append(bytes);
}

// An absent text field decodes to an empty string, so leaving out an empty one loses nothing. Not
// for members whose mere presence carries meaning.
void put_text_if_set(std::string& out, std::uint32_t field, std::string_view text) {
  if (!text.empty()) put_bytes(out, field, text);
}

//! An int32 as protobuf writes it: a negative number sign-extended to ten bytes.
void put_int32(std::string& out, std::uint32_t field, std::int32_t value) {
  put_varint(out, (field << 3) | kVarint);
  put_varint(out, static_cast<std::uint64_t>(static_cast<std::int64_t>(value)));
}

// Moves `at` past the bytes it reads. False when the input ends inside the number or when a tenth
// byte still announces another; `at` and `value` are then left part-way and must not be used.
bool read_varint(std::string_view bytes, std::size_t& at, std::uint64_t& value) {
  value = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (at >= bytes.size()) return false;
    const auto byte = static_cast<unsigned char>(bytes[at++]);
    value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
    if ((byte & 0x80) == 0) return true;
  }
  return false;
}

//! One field of a message as the walker hands it on.
struct Field {
  std::uint32_t number = 0;
  std::uint32_t wire_type = 0;
  std::uint64_t varint = 0;  //!< varint fields
  // A view into the walked message, not a copy: whoever keeps it beyond the walk must copy it.
  std::string_view bytes;    //!< length-delimited fields
};

//! Walks the fields of a message in order, calling `on_field` for each; the text of the
//! first fault, where `on_field` may add its own.
template <class OnField>
std::optional<std::string> walk_fields(std::string_view bytes, OnField&& on_field) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    // Kept because read_varint moves `at`, while the fault texts name the byte where the key
    // began.
    const std::size_t start = at;
    std::uint64_t tag = 0;
    if (!read_varint(bytes, at, tag)) return fmt::format("truncated field key at byte {}", start);
    Field field;
    field.number = static_cast<std::uint32_t>(tag >> 3);
    field.wire_type = static_cast<std::uint32_t>(tag & 7);
    // Tests the whole tag, because the cast to 32 bits above could turn an oversized key into a
    // plausible field number.
    if (field.number == 0 || tag > UINT32_MAX) return fmt::format("invalid field key at byte {}", start);
    switch (field.wire_type) {
      case kVarint:
        if (!read_varint(bytes, at, field.varint)) return fmt::format("truncated varint of field {}", field.number);
        break;
      case kFixed64:
      case kFixed32: {
        // Fixed-width values are stepped over without being stored; `on_field` still sees the
        // field's number and wire type.
        const std::size_t width = field.wire_type == kFixed64 ? 8 : 4;
        if (bytes.size() - at < width) return fmt::format("truncated fixed-width field {}", field.number);
        at += width;
        break;
      }
      case kLengthDelimited: {
        std::uint64_t length = 0;
        if (!read_varint(bytes, at, length)) return fmt::format("truncated length of field {}", field.number);
        // Compared with what is left, not as at + length: a length near 2^64 would wrap that sum
        // and pass. `at` never exceeds the size, so the subtraction cannot wrap.
        if (length > bytes.size() - at) return fmt::format("field {} runs past the end of the message", field.number);
        field.bytes = bytes.substr(at, static_cast<std::size_t>(length));
        at += static_cast<std::size_t>(length);
        break;
      }
      default:
        return fmt::format("invalid wire type {} of field {}", field.wire_type, field.number);
    }
    if (auto fault = on_field(field)) return fault;
  }
  return std::nullopt;
}

bool is_bytes(const Field& field) { return field.wire_type == kLengthDelimited; }
bool is_varint(const Field& field) { return field.wire_type == kVarint; }

}  // namespace

std::string encode_reflection_request(const ReflectionRequest& request) {
  std::string out;
  put_text_if_set(out, 1, request.host);
  switch (request.kind) {
    case ReflectionRequestKind::None:
      break;
    case ReflectionRequestKind::FileByFilename:
      put_bytes(out, 3, request.name);
      break;
    case ReflectionRequestKind::FileContainingSymbol:
      put_bytes(out, 4, request.name);
      break;
    case ReflectionRequestKind::FileContainingExtension: {
      std::string extension;
      put_text_if_set(extension, 1, request.name);
      // Zero is the value a decoder assumes for a missing number, so it need not be written.
      if (request.extension_number != 0) put_int32(extension, 2, request.extension_number);
      put_bytes(out, 5, extension);
      break;
    }
    case ReflectionRequestKind::AllExtensionNumbersOfType:
      put_bytes(out, 6, request.name);
      break;
    case ReflectionRequestKind::ListServices:
      // Written even when the name is empty, as the key alone tells the receiver which member is
      // chosen: an empty ListServices is 3A 00. With put_text_if_set the request would decode as
      // None.
      put_bytes(out, 7, request.name);
      break;
  }
  return out;
}

std::string encode_reflection_response(const ReflectionResponse& response) {
  std::string out;
  put_text_if_set(out, 1, response.valid_host);
  if (response.original_request) put_bytes(out, 2, encode_reflection_request(*response.original_request));
  // Collects the chosen member's own fields; it goes into `out` only when complete, because
  // put_bytes needs its final length.
  std::string member;
  switch (response.kind) {
    case ReflectionAnswerKind::None:
      return out;
    case ReflectionAnswerKind::FileDescriptors:
      for (const std::string& file : response.file_descriptors) put_bytes(member, 1, file);
      put_bytes(out, 4, member);
      break;
    case ReflectionAnswerKind::ExtensionNumbers: {
      put_text_if_set(member, 1, response.base_type_name);
      if (!response.extension_numbers.empty()) {
        // Packed form: one key and length for the whole run, with no key per number. The numbers 1
        // and 300 give 12 03 01 AC 02.
        std::string packed;
        for (std::int32_t number : response.extension_numbers) {
          put_varint(packed, static_cast<std::uint64_t>(static_cast<std::int64_t>(number)));
        }
        put_bytes(member, 2, packed);
      }
      put_bytes(out, 5, member);
      break;
    }
    case ReflectionAnswerKind::ListServices:
      for (const std::string& name : response.services) {
        std::string service;
        put_text_if_set(service, 1, name);
        // A service with an empty name still becomes a record (0A 00), so the number and order of
        // entries survive a round trip.
        put_bytes(member, 1, service);
      }
      put_bytes(out, 6, member);
      break;
    case ReflectionAnswerKind::Error:
      if (response.error_code != 0) put_int32(member, 1, response.error_code);
      put_text_if_set(member, 2, response.error_message);
      put_bytes(out, 7, member);
      break;
  }
  return out;
}

std::expected<ReflectionRequest, std::string> decode_reflection_request(std::string_view bytes) {
  ReflectionRequest request;
  // Replaces whatever member came before, so the last one on the wire wins. Clearing the extension
  // number keeps that of an earlier extension request out of a later member.
  const auto set = [&](ReflectionRequestKind kind, std::string_view text) {
    request.kind = kind;
    request.name = std::string(text);
    request.extension_number = 0;
  };
  auto fault = walk_fields(bytes, [&](const Field& field) -> std::optional<std::string> {
    if (!is_bytes(field)) return std::nullopt;
    switch (field.number) {
      case 1:
        request.host = std::string(field.bytes);
        break;
      case 3:
        set(ReflectionRequestKind::FileByFilename, field.bytes);
        break;
      case 4:
        set(ReflectionRequestKind::FileContainingSymbol, field.bytes);
        break;
      case 5: {
        set(ReflectionRequestKind::FileContainingExtension, {});
        // The nested walk's fault is returned as this field's fault and so ends the outer walk
        // too.
        return walk_fields(field.bytes, [&](const Field& inner) -> std::optional<std::string> {
          if (inner.number == 1 && is_bytes(inner)) request.name = std::string(inner.bytes);
          // Narrowing keeps the low 32 bits, which brings the ten-byte form of a negative number
          // back: ten bytes for -1 decode to -1.
          if (inner.number == 2 && is_varint(inner)) request.extension_number = static_cast<std::int32_t>(inner.varint);
          return std::nullopt;
        });
      }
      case 6:
        set(ReflectionRequestKind::AllExtensionNumbersOfType, field.bytes);
        break;
      case 7:
        set(ReflectionRequestKind::ListServices, field.bytes);
        break;
      default:
        break;
    }
    return std::nullopt;
  });
  if (fault) return std::unexpected(std::move(*fault));
  return request;
}

std::expected<ReflectionResponse, std::string> decode_reflection_response(std::string_view bytes) {
  ReflectionResponse response;
  // A member met again is merged into the one already read, as protobuf merges messages.
  const auto choose = [&](ReflectionAnswerKind kind) {
    // Two file answers in one message therefore add up their files, while a change of kind clears
    // what the earlier member left: files followed by an error leave only the error.
    if (response.kind == kind) return;
    response.kind = kind;
    response.file_descriptors.clear();
    response.base_type_name.clear();
    response.extension_numbers.clear();
    response.services.clear();
    response.error_code = 0;
    response.error_message.clear();
  };
  auto fault = walk_fields(bytes, [&](const Field& field) -> std::optional<std::string> {
    if (!is_bytes(field)) return std::nullopt;
    switch (field.number) {
      case 1:
        response.valid_host = std::string(field.bytes);
        return std::nullopt;
      case 2: {
        auto request = decode_reflection_request(field.bytes);
        // The prefix tells a fault inside the nested request from one in the answer around it,
        // since both count bytes from their own start.
        if (!request) return "original_request: " + request.error();
        response.original_request = std::move(*request);
        return std::nullopt;
      }
      case 4:
        choose(ReflectionAnswerKind::FileDescriptors);
        return walk_fields(field.bytes, [&](const Field& inner) -> std::optional<std::string> {
          if (inner.number == 1 && is_bytes(inner)) response.file_descriptors.emplace_back(inner.bytes);
          return std::nullopt;
        });
      case 5:
        choose(ReflectionAnswerKind::ExtensionNumbers);
        return walk_fields(field.bytes, [&](const Field& inner) -> std::optional<std::string> {
          if (inner.number == 1 && is_bytes(inner)) response.base_type_name = std::string(inner.bytes);
          if (inner.number != 2) return std::nullopt;
          // Repeated numbers may come one per field or packed into one field, and a message may
          // mix the two; both add to the same list in wire order.
          if (is_varint(inner)) {
            response.extension_numbers.push_back(static_cast<std::int32_t>(inner.varint));
            return std::nullopt;
          }
          if (!is_bytes(inner)) return std::nullopt;
          // Packed numbers: a run of varints.
          for (std::size_t at = 0; at < inner.bytes.size();) {
            std::uint64_t number = 0;
            if (!read_varint(inner.bytes, at, number)) return std::string("truncated packed extension numbers");
            response.extension_numbers.push_back(static_cast<std::int32_t>(number));
          }
          return std::nullopt;
        });
      case 6:
        choose(ReflectionAnswerKind::ListServices);
        return walk_fields(field.bytes, [&](const Field& inner) -> std::optional<std::string> {
          if (inner.number != 1 || !is_bytes(inner)) return std::nullopt;
          std::string name;
          auto service_fault = walk_fields(inner.bytes, [&](const Field& entry) -> std::optional<std::string> {
            if (entry.number == 1 && is_bytes(entry)) name = std::string(entry.bytes);
            return std::nullopt;
          });
          // Tested before the push, so a damaged service record adds no name.
          if (service_fault) return service_fault;
          response.services.push_back(std::move(name));
          return std::nullopt;
        });
      case 7:
        choose(ReflectionAnswerKind::Error);
        return walk_fields(field.bytes, [&](const Field& inner) -> std::optional<std::string> {
          if (inner.number == 1 && is_varint(inner)) response.error_code = static_cast<std::int32_t>(inner.varint);
          if (inner.number == 2 && is_bytes(inner)) response.error_message = std::string(inner.bytes);
          return std::nullopt;
        });
      default:
        return std::nullopt;
    }
  });
  if (fault) return std::unexpected(std::move(*fault));
  return response;
}

}  // namespace corvanite
