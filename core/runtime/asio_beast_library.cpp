// Asio's and Beast's compiled parts (the scheduler, the reactor, error categories, the HTTP
// parser and field table, the WebSocket and zlib internals), built in this one unit: the
// engine's other units, its programs and its tests see only their declarations
// (BOOST_ASIO_SEPARATE_COMPILATION and BOOST_BEAST_SEPARATE_COMPILATION, set with the
// engine's settings), where each used to compile its own inline copy.
#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>
#include <boost/beast/src.hpp>
