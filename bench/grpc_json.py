"""The Python side of bench_grpc_json: python3-protobuf's json_format on the same request
text. Arguments: a FileDescriptorSet (imports included), the message's full type name, the
text file, the number of runs. Prints the best seconds of "parse + encode" and of
"decode + write JSON" and the encoded size."""
import os
import sys
import time

from google.protobuf import json_format, message_factory

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "core", "grpc"))
from json_format_oracle import load_pool  # noqa: E402

pool = load_pool(sys.argv[1])
cls = message_factory.MessageFactory(pool).GetPrototype(pool.FindMessageTypeByName(sys.argv[2]))
with open(sys.argv[3], encoding="utf-8") as f:
    text = f.read()
runs = int(sys.argv[4])

best_encode = best_decode = float("inf")
data = b""
for _ in range(runs):
    start = time.perf_counter()
    message = json_format.Parse(text, cls(), descriptor_pool=pool)
    data = message.SerializeToString()
    best_encode = min(best_encode, time.perf_counter() - start)
    start = time.perf_counter()
    decoded = cls()
    decoded.ParseFromString(data)
    json_format.MessageToJson(decoded, including_default_value_fields=True, descriptor_pool=pool, indent=2)
    best_decode = min(best_decode, time.perf_counter() - start)
print(f"{best_encode:.6f} {best_decode:.6f} {len(data)}")
