# python3-grpcio against the demo gRPC server's reflection, with stubs that protoc and
# grpc_python_plugin generate from Debian grpc-proto's reflection definitions. The stubs
# are made in a folder of their own under other names: a generated `grpc/` package would
# shadow grpcio. Usage: grpc_reflection_checks.py <port>; prints "PASS" when every check
# held.

import shutil
import subprocess
import sys
import tempfile

PORT = int(sys.argv[1])
T = 30
DEMO_FILES = ["hello.proto", "google/protobuf/empty.proto", "google/protobuf/timestamp.proto",
              "corvanite/demo/v1/demo.proto"]


def check(condition, what):
    if not condition:
        print("FAIL:", what)
        sys.exit(1)


def stubs():
    out = tempfile.mkdtemp()
    for version in ("v1", "v1alpha"):
        shutil.copy("/usr/share/grpc-proto/grpc/reflection/%s/reflection.proto" % version,
                    "%s/reflection_%s.proto" % (out, version))
    subprocess.run(["protoc", "-I" + out, "--python_out=" + out, "--grpc_out=" + out,
                    "--plugin=protoc-gen-grpc=/usr/bin/grpc_python_plugin",
                    "reflection_v1.proto", "reflection_v1alpha.proto"], check=True)
    sys.path.insert(0, out)


stubs()
import grpc  # noqa: E402
import reflection_v1_pb2  # noqa: E402
import reflection_v1_pb2_grpc  # noqa: E402
import reflection_v1alpha_pb2  # noqa: E402
import reflection_v1alpha_pb2_grpc  # noqa: E402
from google.protobuf import descriptor_pb2  # noqa: E402

channel = grpc.insecure_channel("127.0.0.1:%d" % PORT)
VERSIONS = {
    "v1": (reflection_v1_pb2, reflection_v1_pb2_grpc.ServerReflectionStub(channel)),
    "v1alpha": (reflection_v1alpha_pb2, reflection_v1alpha_pb2_grpc.ServerReflectionStub(channel)),
}


def exchange(version, *requests):
    """The answers to the requests sent on one call, then the call's code and details."""
    pb, stub = VERSIONS[version]
    answers = []
    try:
        for answer in stub.ServerReflectionInfo(iter([pb.ServerReflectionRequest(**r) for r in requests]), timeout=T):
            answers.append(answer)
        return answers, grpc.StatusCode.OK, ""
    except grpc.RpcError as e:
        return answers, e.code(), e.details()


def file_of(version, **request):
    answers, code, details = exchange(version, request)
    check(code == grpc.StatusCode.OK and len(answers) == 1, (request, code, details))
    files = answers[0].file_descriptor_response.file_descriptor_proto
    check(len(files) == 1, (request, len(files)))
    return files[0]


def name_of(data):
    return descriptor_pb2.FileDescriptorProto.FromString(data).name


for version in ("v1", "v1alpha"):
    answers, code, _ = exchange(version, {"list_services": ""})
    names = [s.name for s in answers[0].list_services_response.service]
    check(names == ["hello.HelloService", "corvanite.demo.v1.DemoService",
                    "grpc.reflection.%s.ServerReflection" % version], (version, names))

    for symbol, expected in [("hello.HelloService", "hello.proto"), ("hello.HelloService.SayHello", "hello.proto"),
                             ("corvanite.demo.v1.DemoService", "corvanite/demo/v1/demo.proto"),
                             ("corvanite.demo.v1.Priority.PRIORITY_LOW", "corvanite/demo/v1/demo.proto"),
                             ("google.protobuf.Timestamp", "google/protobuf/timestamp.proto"),
                             ("grpc.reflection.%s.ServerReflection" % version, "reflection_%s.proto" % version)]:
        got = name_of(file_of(version, file_containing_symbol=symbol))
        check(got == expected, (version, symbol, got))

    own = descriptor_pb2.FileDescriptorProto.FromString(
        file_of(version, file_by_filename="reflection_%s.proto" % version))
    check(own.package == "grpc.reflection." + version, own.package)
    check([m.name for m in own.service[0].method] == ["ServerReflectionInfo"], "own service")

    # A symbol that is not declared ends the call; the request after it is not answered.
    answers, code, details = exchange(version, {"file_containing_symbol": "corvanite.demo.v1.PRIORITY_LOW"},
                                      {"list_services": ""})
    check(answers == [] and code == grpc.StatusCode.NOT_FOUND and
          details == "symbol 'corvanite.demo.v1.PRIORITY_LOW' not found", (answers, code, details))
    answers, code, details = exchange(version, {"file_by_filename": "nope.proto"}, {"list_services": ""})
    check(answers == [] and code == grpc.StatusCode.NOT_FOUND and details == "file 'nope.proto' not found",
          (code, details))
    answers, code, details = exchange(version, {"file_containing_extension": {"containing_type": "hello.HelloRequest",
                                                                             "extension_number": 100}})
    check(code == grpc.StatusCode.NOT_FOUND and details == "extensions are not supported", (code, details))
    answers, code, details = exchange(version, {"host": "only.host"})
    check(code == grpc.StatusCode.INVALID_ARGUMENT and details == "invalid MessageRequest", (code, details))

    # The empty extension answer, and the call goes on; valid_host echoes the host.
    answers, code, _ = exchange(version, {"all_extension_numbers_of_type": "hello.HelloRequest"},
                                {"host": "demo.test", "list_services": ""}, {"list_services": ""})
    check(code == grpc.StatusCode.OK and len(answers) == 3, (code, len(answers)))
    numbers = answers[0].all_extension_numbers_response
    check(answers[0].WhichOneof("message_response") == "all_extension_numbers_response" and
          numbers.base_type_name == "" and list(numbers.extension_number) == [], numbers)
    check(answers[1].valid_host == "demo.test" and answers[1].original_request.host == "demo.test" and
          answers[1].original_request.WhichOneof("message_request") == "list_services", answers[1])
    check(answers[2].valid_host == "", answers[2].valid_host)

# The same files through both versions, byte for byte, with the comments of the texts.
for name in DEMO_FILES:
    check(file_of("v1", file_by_filename=name) == file_of("v1alpha", file_by_filename=name), name)
hello = descriptor_pb2.FileDescriptorProto.FromString(file_of("v1", file_by_filename="hello.proto"))
comments = {tuple(loc.path): loc.leading_comments for loc in hello.source_code_info.location}
check(comments.get((6, 0)) == " Greets you, once with each kind of gRPC call.\n", comments.get((6, 0)))

# Another method under a reflection prefix: UNIMPLEMENTED without a message.
for version in ("v1", "v1alpha"):
    other = channel.unary_unary("/grpc.reflection.%s.ServerReflection/Other" % version)
    try:
        other(b"", timeout=T)
        check(False, "Other answered")
    except grpc.RpcError as e:
        check(e.code() == grpc.StatusCode.UNIMPLEMENTED and e.details() == "", (e.code(), e.details()))
print("PASS")
