# The parts python3-multipart reads from multipart/form-data bodies, for the capture tests.
# argv[1]: a JSON list of {"content_type": ..., "body": <file>}; prints a JSON list with,
# per body, {"parts": [{name, filename, type, size, sha256}, ...]} or {"error": text}.
import hashlib
import json
import sys

from multipart.multipart import MultipartParser, parse_options_header


def text(value):
    return value.decode("utf-8", "replace")


def parts_of(content_type, body):
    _, params = parse_options_header(content_type)
    parts = []
    part = {}

    def begin():
        part.clear()
        part.update(headers=[], field=b"", value=b"", sha=hashlib.sha256(), size=0)

    def header_field(data, start, end):
        part["field"] += data[start:end]

    def header_value(data, start, end):
        part["value"] += data[start:end]

    def header_end():
        part["headers"].append((part["field"].lower(), part["value"]))
        part["field"], part["value"] = b"", b""

    def data(data, start, end):
        part["sha"].update(data[start:end])
        part["size"] += end - start

    def end():
        headers = dict(reversed(part["headers"]))  # the first value of each name
        _, disposition = parse_options_header(headers.get(b"content-disposition", b""))
        content_type = headers.get(b"content-type")
        parts.append({
            "name": text(disposition.get(b"name", b"")),
            "filename": text(disposition[b"filename"]) if b"filename" in disposition else None,
            "type": text(parse_options_header(content_type)[0]).lower() if content_type is not None else None,
            "size": part["size"],
            "sha256": part["sha"].hexdigest(),
        })

    parser = MultipartParser(params[b"boundary"], {
        "on_part_begin": begin, "on_header_field": header_field, "on_header_value": header_value,
        "on_header_end": header_end, "on_part_data": data, "on_part_end": end,
    })
    parser.write(body)
    parser.finalize()
    return parts


results = []
for item in json.load(open(sys.argv[1])):
    with open(item["body"], "rb") as f:
        body = f.read()
    try:
        results.append({"parts": parts_of(item["content_type"], body)})
    except Exception as e:  # a body the parser refuses
        results.append({"error": str(e)})
print(json.dumps(results))
