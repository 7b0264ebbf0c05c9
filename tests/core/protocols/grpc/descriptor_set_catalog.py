"""Prints the catalog of a FileDescriptorSet that protoc wrote (argument: its path) as JSON:
services sorted by full name with their methods and leading comments, file names sorted,
and the number of message types, nested ones included."""
import json
import sys

from google.protobuf import descriptor_pb2

KINDS = {(False, False): "unary", (False, True): "server_streaming",
         (True, False): "client_streaming", (True, True): "bidi_streaming"}


def comments(file):
    out = {}
    for location in file.source_code_info.location:
        out.setdefault(tuple(location.path), location.leading_comments.strip())
    return out


def count_messages(messages):
    return sum(1 + count_messages(m.nested_type) for m in messages)


def main():
    descriptor_set = descriptor_pb2.FileDescriptorSet()
    with open(sys.argv[1], "rb") as f:
        descriptor_set.ParseFromString(f.read())
    services = []
    for file in descriptor_set.file:
        found = comments(file)
        prefix = file.package + "." if file.package else ""
        for s, service in enumerate(file.service):
            name = prefix + service.name
            if name.startswith("grpc.reflection."):
                continue
            methods = [{
                "name": m.name,
                "path": "/%s/%s" % (name, m.name),
                "kind": KINDS[(m.client_streaming, m.server_streaming)],
                "input_type": m.input_type.lstrip("."),
                "output_type": m.output_type.lstrip("."),
                "description": found.get((6, s, 2, i), ""),
            } for i, m in enumerate(service.method)]
            services.append({"name": name, "package": file.package, "file": file.name,
                             "description": found.get((6, s), ""), "methods": methods})
    services.sort(key=lambda s: s["name"].encode())
    print(json.dumps({
        "services": services,
        "files": sorted((f.name for f in descriptor_set.file), key=str.encode),
        "message_types": sum(count_messages(f.message_type) for f in descriptor_set.file),
    }))


main()
