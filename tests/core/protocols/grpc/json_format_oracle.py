"""Judges our JSON-to-protobuf bytes and our decoded JSON against python3-protobuf's
json_format. Arguments: a FileDescriptorSet written by protoc (imports included) and a JSON
file of cases [{"type", "text", "bytes" (base64 of our encoding), "decoded" (our JSON)}].
Prints one result per case: {"same_message", "same_json", "python_json"}."""
import base64
import json
import math
import sys

from google.protobuf import descriptor_pb2, descriptor_pool, json_format, message_factory


def same(a, b):
    """Equal JSON values; two floats may differ in the digits a 32-bit float does not hold."""
    if isinstance(a, float) or isinstance(b, float):
        if isinstance(a, (int, float)) and isinstance(b, (int, float)) and not isinstance(a, bool):
            return a == b or math.isclose(a, b, rel_tol=1e-7)
        return False
    if isinstance(a, dict) and isinstance(b, dict):
        return a.keys() == b.keys() and all(same(a[k], b[k]) for k in a)
    if isinstance(a, list) and isinstance(b, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    return type(a) == type(b) and a == b


def load_pool(path):
    """The pool of a FileDescriptorSet whose files come imports first, as protoc writes them."""
    files = descriptor_pb2.FileDescriptorSet()
    with open(path, "rb") as f:
        files.ParseFromString(f.read())
    pool = descriptor_pool.DescriptorPool()
    for file in files.file:
        pool.Add(file)
    return pool


def main():
    pool = load_pool(sys.argv[1])
    factory = message_factory.MessageFactory(pool)
    with open(sys.argv[2], encoding="utf-8") as f:
        cases = json.load(f)
    results = []
    for case in cases:
        cls = factory.GetPrototype(pool.FindMessageTypeByName(case["type"]))
        # A blank text is the empty message, which json_format does not read.
        theirs = cls()
        if case["text"].strip():
            json_format.Parse(case["text"], theirs, descriptor_pool=pool)
        ours = cls()
        ours.ParseFromString(base64.b64decode(case["bytes"]))
        python_json = json_format.MessageToDict(ours, including_default_value_fields=True, descriptor_pool=pool)
        # Deterministic bytes compare NaN values too, which == does not.
        same_message = theirs.SerializeToString(deterministic=True) == ours.SerializeToString(deterministic=True)
        results.append({"same_message": same_message,
                        "same_json": same(json.loads(case["decoded"]), python_json),
                        "python_json": python_json})
    print(json.dumps(results))


if __name__ == "__main__":
    main()
