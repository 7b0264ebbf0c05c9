# multipart/form-data bodies written by python3-urllib3's encode_multipart_formdata, for the
# capture tests. argv[1]: a folder; writes <n>.body there and prints a JSON list of
# {"content_type": ..., "body": <file>} in the order of the forms below.
import json
import os
import sys

from urllib3.filepost import encode_multipart_formdata

PNG = bytes.fromhex("89504e470d0a1a0a0000000d4948445200000001000000010806000000") + bytes(range(256))
FORMS = [
    [("note", "hi")],
    [("note", "hi"), ("upload", ("x.png", PNG, "image/png"))],
    [("a", "1"), ("a", "2"), ("empty", "")],
    [("doc", ("Ärger.pdf", b"%PDF-1.4\n", "application/pdf")), ("q", ("q\"uote\\d.txt", b"quoted", "text/plain"))],
    [("big", ("big.txt", b"x" * 70000, "text/plain")), ("json", ("data.json", b'{"a":[1,2]}', "application/json"))],
    [("crlf", "line one\r\nline two\r\n"), ("bin", ("raw.bin", bytes(range(256)) * 3, "application/octet-stream"))],
    [("名前", "値"), ("file", ("日本語.txt", "テキスト".encode(), "text/plain; charset=utf-8"))],
]

out = []
for n, fields in enumerate(FORMS):
    body, content_type = encode_multipart_formdata(fields)
    path = os.path.join(sys.argv[1], f"{n}.body")
    with open(path, "wb") as f:
        f.write(body)
    out.append({"content_type": content_type, "body": path})
print(json.dumps(out))
