# Joins the prelude files named in PRELUDE_DIR/ORDER (one file name a line, `#` starts a
# comment) into one text and writes it to OUTPUT as a C++ byte array, so that no character
# of the JavaScript needs escaping. The text is returned by PRELUDE_FUNCTION (default
# script_prelude_text), declared in script_host/script_prelude.h.
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/embed_bytes.cmake)
file(STRINGS ${PRELUDE_DIR}/ORDER order_lines)
set(joined "")
foreach(line IN LISTS order_lines)
  string(REGEX REPLACE "#.*$" "" line "${line}")
  string(STRIP "${line}" line)
  if(line STREQUAL "")
    continue()
  endif()
  if(NOT EXISTS ${PRELUDE_DIR}/${line})
    message(FATAL_ERROR "The prelude order names ${line}, which is not in ${PRELUDE_DIR}")
  endif()
  file(READ ${PRELUDE_DIR}/${line} part HEX)
  # Each file ends with a line break, so that a closing line comment cannot swallow the next.
  string(APPEND joined "${part}0a")
endforeach()
hex_to_byte_list("${joined}" bytes byte_count)
if(NOT DEFINED PRELUDE_FUNCTION)
  set(PRELUDE_FUNCTION script_prelude_text)
endif()
file(RELATIVE_PATH prelude_source ${CMAKE_CURRENT_LIST_DIR}/.. ${PRELUDE_DIR})
string(CONCAT text
  "// Generated from ${prelude_source} by embed_prelude.cmake.\n"
  "#include \"script_host/script_prelude.h\"\n"
  "namespace corvanite {\n"
  "namespace { const unsigned char kPrelude[] = {${bytes}0x00}; }\n"
  "std::string_view ${PRELUDE_FUNCTION}() { return {reinterpret_cast<const char*>(kPrelude), ${byte_count}}; }\n"
  "}  // namespace corvanite\n")
write_generated(${OUTPUT} "${text}")
