# Sorts sources by whether they reach Beast or Asio's SSL streams: through their own
# #include <boost/beast…> or <boost/asio/ssl…> lines, or through the project's headers
# (quoted, from the source root) that they include, followed to any depth. Loading the
# network precompiled header costs a unit about as much as parsing Asio's core headers
# (coroutines, sockets, timers) itself; it pays only for the units that also reach Beast
# or SSL, so only those get it.
#
# The sorting happens when CMake configures: a file that gains or loses such an include
# later still builds correctly, only with the other precompiled header until the next
# configure (any added or removed source file, or `cmake build/<preset>`).

# Sets <out> to TRUE when <file> reaches Beast or Asio's SSL streams. The answer for each file is kept
# in a global property, so each header is read once per configure.
function(corvanite_reaches_network file out)
  string(MAKE_C_IDENTIFIER "${file}" key)
  get_property(known GLOBAL PROPERTY CORVANITE_REACHES_${key} SET)
  if(known)
    get_property(answer GLOBAL PROPERTY CORVANITE_REACHES_${key})
    set(${out} ${answer} PARENT_SCOPE)
    return()
  endif()
  # An include cycle ends here: a file being followed counts as not reaching, for now.
  set_property(GLOBAL PROPERTY CORVANITE_REACHES_${key} FALSE)
  set(answer FALSE)
  file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS includes)
    if(line MATCHES "<boost/(beast|asio/ssl|asio\\.hpp)[/.>]")
      set(answer TRUE)
      break()
    elseif(line MATCHES "\"([^\"]+)\"")
      set(header "${PROJECT_SOURCE_DIR}/${CMAKE_MATCH_1}")
      if(EXISTS "${header}")
        corvanite_reaches_network("${header}" header_reaches)
        if(header_reaches)
          set(answer TRUE)
          break()
        endif()
      endif()
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY CORVANITE_REACHES_${key} ${answer})
  set(${out} ${answer} PARENT_SCOPE)
endfunction()

# corvanite_split_network_sources(<network_out> <other_out> <sources>...)
function(corvanite_split_network_sources network_out other_out)
  set(network "")
  set(other "")
  foreach(source IN LISTS ARGN)
    corvanite_reaches_network("${source}" reaches)
    if(reaches)
      list(APPEND network "${source}")
    else()
      list(APPEND other "${source}")
    endif()
  endforeach()
  set(${network_out} ${network} PARENT_SCOPE)
  set(${other_out} ${other} PARENT_SCOPE)
endfunction()
