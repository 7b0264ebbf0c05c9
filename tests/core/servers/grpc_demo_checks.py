# Real gRPC peers against the demo gRPC server: python3-grpcio with stubs that protoc and
# grpc_python_plugin generate from the server's own .proto texts, and protoc's descriptor
# set of those texts. Usage: grpc_demo_checks.py <proto dir> <port> <scenario>; prints
# "PASS" when every check of the scenario held.

import re
import subprocess
import sys
import tempfile
import threading
import time

PROTO_DIR = sys.argv[1]
SCENARIO = sys.argv[3]
FILES = ["hello.proto", "corvanite/demo/v1/demo.proto"]


def check(condition, what):
    if not condition:
        print("FAIL:", what)
        sys.exit(1)


def protoc(*args):
    subprocess.run(["protoc", "-I" + PROTO_DIR, "-I/usr/include", *args, *FILES], check=True)


def descriptor_comments():
    from google.protobuf import descriptor_pb2

    with tempfile.TemporaryDirectory() as out:
        protoc("--include_source_info", "--include_imports", "--descriptor_set_out=" + out + "/set.pb")
        data = open(out + "/set.pb", "rb").read()
    files = descriptor_pb2.FileDescriptorSet.FromString(data).file
    names = [f.name for f in files]
    check(names == ["hello.proto", "google/protobuf/empty.proto", "google/protobuf/timestamp.proto",
                    "corvanite/demo/v1/demo.proto"], names)
    comments = {}
    for f in files:
        for loc in f.source_code_info.location:
            if loc.leading_comments:
                comments[(f.name, tuple(loc.path))] = loc.leading_comments
    hello_service = comments.get(("hello.proto", (6, 0)))
    check(hello_service == " Greets you, once with each kind of gRPC call.\n", repr(hello_service))
    check(comments.get(("hello.proto", (6, 0, 2, 1))) ==
          " Server streaming: one request, ten replies (200 ms apart).\n", "LotsOfReplies comment")
    demo = "corvanite/demo/v1/demo.proto"
    check(comments.get((demo, (6, 0))) == " Exercises protobuf field types and gRPC status codes.\n", "DemoService")
    # FailRequest is the fourth message (index 3); its field 0 is `code`.
    check(comments.get((demo, (4, 3, 2, 0))) == " gRPC status code, 1-16.\n", "code comment")
    check(comments.get((demo, (6, 0, 2, 1))).startswith(" Fails with the status code you ask for"), "Fail")
    print("PASS")


def stubs():
    out = tempfile.mkdtemp()
    protoc("--python_out=" + out, "--grpc_out=" + out, "--plugin=protoc-gen-grpc=/usr/bin/grpc_python_plugin")
    sys.path.insert(0, out)


def calls(port):
    stubs()
    import grpc
    import hello_pb2
    import hello_pb2_grpc
    from corvanite.demo.v1 import demo_pb2, demo_pb2_grpc

    channel = grpc.insecure_channel("127.0.0.1:%d" % port)
    hello = hello_pb2_grpc.HelloServiceStub(channel)
    demo = demo_pb2_grpc.DemoServiceStub(channel)
    T = 30

    def has_server_mark(call):
        return ("x-demo-server", "corvanite") in list(call.initial_metadata())

    def failure(fn):
        try:
            fn()
        except grpc.RpcError as e:
            return e
        check(False, "the call succeeded")

    # SayHello, with and without a greeting.
    reply, call = hello.SayHello.with_call(hello_pb2.HelloRequest(greeting="x"), timeout=T)
    check(reply.reply == "hello x", reply.reply)
    check(has_server_mark(call), "x-demo-server on SayHello")
    check(hello.SayHello(hello_pb2.HelloRequest(), timeout=T).reply == "hello ", "empty greeting")

    # No request message; bytes that are no HelloRequest.
    raw_stream = channel.stream_unary("/hello.HelloService/SayHello", request_serializer=lambda b: b,
                                      response_deserializer=lambda b: b)
    e = failure(lambda: raw_stream(iter([]), timeout=T))
    check(e.code() == grpc.StatusCode.INVALID_ARGUMENT and e.details() == "The request message is missing",
          (e.code(), e.details()))
    check(("x-demo-server", "corvanite") not in list(e.initial_metadata() or []), "no mark on errors")
    raw = channel.unary_unary("/hello.HelloService/SayHello", request_serializer=lambda b: b,
                              response_deserializer=lambda b: b)
    e = failure(lambda: raw(b"\xff\xff", timeout=T))
    check(e.code() == grpc.StatusCode.INVALID_ARGUMENT, e.code())
    check(e.details().startswith("Could not decode hello.HelloRequest: failed to decode Protobuf message: "),
          e.details())

    # LotsOfReplies: ten replies, paced.
    replies = hello.LotsOfReplies(hello_pb2.HelloRequest(greeting="x"), timeout=T)
    texts, times = [], []
    for r in replies:
        texts.append(r.reply)
        times.append(time.monotonic())
    check(texts == ["hello x #%d of 10" % i for i in range(1, 11)], texts)
    check(has_server_mark(replies), "x-demo-server on LotsOfReplies")
    # A busy client can read two replies back to back, but never the tenth before the
    # server's pace allows it: the span from the first to the last shows the pacing.
    gaps = [b - a for a, b in zip(times, times[1:])]
    check(times[-1] - times[0] >= 9 * 0.15, gaps)

    # LotsOfGreetings: joined in order, empty ones included; none at all.
    greetings = [hello_pb2.HelloRequest(greeting=g) for g in ["a", "", "c"]]
    check(hello.LotsOfGreetings(iter(greetings), timeout=T).reply == "hello a, , c", "three greetings")
    check(hello.LotsOfGreetings(iter([]), timeout=T).reply == "hello nobody (no greetings received)", "none")

    # BidiHello: the first reply arrives before the second greeting is sent.
    first_reply = threading.Event()
    order = []

    def requests():
        order.append("sent a")
        yield hello_pb2.HelloRequest(greeting="a")
        order.append("answered before b" if first_reply.wait(T) else "no answer before b")
        yield hello_pb2.HelloRequest(greeting="b")

    got = []
    for r in hello.BidiHello(requests(), timeout=T):
        got.append(r.reply)
        first_reply.set()
    check(got == ["hello a", "hello b"], got)
    check(order == ["sent a", "answered before b"], order)
    check(list(hello.BidiHello(iter([]), timeout=T)) == [], "no greetings, no replies")

    # CreateOrder.
    item = demo_pb2.LineItem
    order_id = re.compile(r"^ord_[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}$")
    request = demo_pb2.Order(customer="ann", items=[item(sku="a", quantity=2, unit_price=2.5),
                                                    item(sku="b", quantity=1, unit_price=0.125)],
                             priority=demo_pb2.PRIORITY_HIGH, labels={"k": "v"}, phone="555", order_number=7)
    receipt, call = demo.CreateOrder.with_call(request, timeout=T)
    check(receipt.total == 5.13 and receipt.item_count == 3, (receipt.total, receipt.item_count))
    check(order_id.match(receipt.order_id), receipt.order_id)
    check(receipt.order == request, "the order comes back as sent")
    check(receipt.received_at.seconds > 1_600_000_000, receipt.received_at)
    check(has_server_mark(call), "x-demo-server on CreateOrder")
    second = demo.CreateOrder(request, timeout=T)
    check(second.order_id != receipt.order_id and len(second.order_id) == 36, second.order_id)
    negative = demo.CreateOrder(demo_pb2.Order(customer=" bo ", items=[item(quantity=-5, unit_price=1.0)]),
                                timeout=T)
    check(negative.item_count == 0 and negative.total == -5.0 and negative.order.customer == " bo ", negative)
    e = failure(lambda: demo.CreateOrder(demo_pb2.Order(customer="   "), timeout=T))
    check(e.code() == grpc.StatusCode.INVALID_ARGUMENT and e.details() == "customer is required", e.details())

    # Fail: the asked code, or 3; the hint trailer every time.
    cases = [(5, "", grpc.StatusCode.NOT_FOUND, "Failing on purpose with NOT_FOUND"),
             (14, "down for 100%", grpc.StatusCode.UNAVAILABLE, "down for 100%"),
             (0, "", grpc.StatusCode.INVALID_ARGUMENT, "Failing on purpose with INVALID_ARGUMENT"),
             (17, "", grpc.StatusCode.INVALID_ARGUMENT, "Failing on purpose with INVALID_ARGUMENT"),
             (-1, "", grpc.StatusCode.INVALID_ARGUMENT, "Failing on purpose with INVALID_ARGUMENT")]
    for code, message, want_code, want_message in cases:
        e = failure(lambda: demo.Fail(demo_pb2.FailRequest(code=code, message=message), timeout=T))
        check(e.code() == want_code and e.details() == want_message, (code, e.code(), e.details()))
        trailers = list(e.trailing_metadata())
        check(("x-demo-hint", "set code 1-16 in FailRequest") in trailers, trailers)
        check(not any(k == "x-demo-server" for k, _ in trailers + list(e.initial_metadata() or [])), trailers)

    # Countdown: 2, 1, 0, paced by the interval; count 0 ends at once.
    ticks, times = [], []
    for tick in demo.Countdown(demo_pb2.CountdownRequest(count=3, interval_ms=100), timeout=T):
        ticks.append(tick.remaining)
        times.append(tick.at.seconds + tick.at.nanos / 1e9)
        check(tick.at.seconds > 1_600_000_000, tick.at)
    check(ticks == [2, 1, 0], ticks)
    # Each tick carries the instant the server sent it, so a late reader cannot bunch them.
    check(min(b - a for a, b in zip(times, times[1:])) >= 0.08, times)
    check(list(demo.Countdown(demo_pb2.CountdownRequest(count=0, interval_ms=100), timeout=T)) == [], "count 0")
    print("PASS")


if SCENARIO == "calls":
    calls(int(sys.argv[2]))
elif SCENARIO == "protoc":
    descriptor_comments()
