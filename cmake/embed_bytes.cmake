# Helpers of the scripts that embed files at build time (run with cmake -P).

# The bytes of HEX (as file(READ … HEX) gives them) as a C++ array body "0x..,0x..,"
# in OUT_BYTES, so that no character needs escaping, and their number in OUT_COUNT.
function(hex_to_byte_list hex out_bytes out_count)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(LENGTH "${hex}" hex_length)
  math(EXPR count "${hex_length} / 2")
  set(${out_bytes} "${bytes}" PARENT_SCOPE)
  set(${out_count} ${count} PARENT_SCOPE)
endfunction()

# Writes TEXT to PATH, leaving the file and its time as they are when it already holds
# TEXT, so that what compiles it is not rebuilt.
function(write_generated path text)
  file(WRITE ${path}.tmp "${text}")
  file(COPY_FILE ${path}.tmp ${path} ONLY_IF_DIFFERENT)
  file(REMOVE ${path}.tmp)
endfunction()
