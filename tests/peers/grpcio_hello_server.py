#!/usr/bin/python3
"""A python3-grpcio server of hello.HelloService for the gRPC client's tests, on loopback:

    grpcio_hello_server.py <port>

Messages are read and written by hand (field 1, a string), so no generated code is needed.
- SayHello: "hi <greeting>".
- BidiHello: "hello <greeting>" for each greeting as it arrives; after the client's
  half-close the stream stays open for `HOLD_AFTER_HALF_CLOSE` seconds, then ends OK.
It prints "ready <port>" once it listens.
"""

import sys
import time
from concurrent import futures

import grpc

HOLD_AFTER_HALF_CLOSE = 1.0


def encode_text(text):
    data = text.encode("utf-8")
    out = bytearray(b"\x0a")
    n = len(data)
    while True:
        byte = n & 0x7F
        n >>= 7
        out.append(byte | (0x80 if n else 0))
        if not n:
            break
    return bytes(out) + data


def decode_text(message):
    """Field 1 of a message, as text ("" when absent)."""
    i = 0
    while i < len(message):
        key = message[i]
        i += 1
        if key & 7 != 2:
            raise ValueError("unexpected wire type")
        n = shift = 0
        while True:
            byte = message[i]
            i += 1
            n |= (byte & 0x7F) << shift
            shift += 7
            if not byte & 0x80:
                break
        value = message[i:i + n]
        i += n
        if key >> 3 == 1:
            return value.decode("utf-8")
    return ""


def say_hello(request, context):
    return encode_text("hi " + decode_text(request))


def bidi_hello(requests, context):
    for request in requests:
        yield encode_text("hello " + decode_text(request))
    time.sleep(HOLD_AFTER_HALF_CLOSE)


def main():
    port = int(sys.argv[1])
    server = grpc.server(futures.ThreadPoolExecutor(max_workers=8))
    handlers = {
        "SayHello": grpc.unary_unary_rpc_method_handler(say_hello),
        "BidiHello": grpc.stream_stream_rpc_method_handler(bidi_hello),
    }
    server.add_generic_rpc_handlers((grpc.method_handlers_generic_handler("hello.HelloService", handlers),))
    bound = server.add_insecure_port("127.0.0.1:%d" % port)
    server.start()
    print("ready %d" % bound, flush=True)
    server.wait_for_termination()


if __name__ == "__main__":
    main()
