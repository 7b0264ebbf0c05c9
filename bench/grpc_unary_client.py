"""Python's gRPC client for the unary benchmark: `calls` UnaryCall requests on one
channel with `in_flight` outstanding at a time, printing microseconds per call.

    grpc_unary_client.py <port> <calls> <in_flight>
"""
import sys
import threading
import time

import grpc

# grpc.testing.SimpleRequest {response_size: 16}, written by hand.
REQUEST = b"\x10\x10"


def main():
    port, calls, in_flight = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    channel = grpc.insecure_channel("127.0.0.1:" + port)
    unary = channel.unary_unary("/grpc.testing.TestService/UnaryCall")
    slots = threading.Semaphore(in_flight)
    failures = []
    done = threading.Event()
    remaining = [calls]
    lock = threading.Lock()

    def finished(future):
        if future.exception() is not None:
            failures.append(future.exception())
        slots.release()
        with lock:
            remaining[0] -= 1
            if remaining[0] == 0:
                done.set()

    start = time.perf_counter()
    for _ in range(calls):
        slots.acquire()
        unary.future(REQUEST).add_done_callback(finished)
    done.wait(600)
    elapsed = time.perf_counter() - start
    if failures:
        print(f"{len(failures)} calls failed: {failures[0]}", file=sys.stderr)
        return 1
    print(f"{elapsed * 1e6 / calls:.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
