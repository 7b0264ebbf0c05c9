#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora into tests/fuzz/corpus/<target>/: small files
chosen from tests/ and from the shared sample corpus (../shared/corpus, when present),
and hand-made inputs for the wire formats. Run it again after adding a target; the
folders it writes are committed (CI replays them)."""

import gzip, hashlib, json, os, pathlib, shutil, struct, subprocess, zlib

ROOT = pathlib.Path(__file__).resolve().parents[2]
OUT = ROOT / "tests/fuzz/corpus"
SHARED = ROOT.parent.parent / "shared/corpus"
if not SHARED.is_dir():
    SHARED = pathlib.Path("/work/shared/corpus")
MAX_SEED = 48 * 1024   # bytes: seeds stay small, so that the replay stays quick
PER_TARGET = 24


def put(target, data, name=None):
    if isinstance(data, str):
        data = data.encode()
    folder = OUT / target
    folder.mkdir(parents=True, exist_ok=True)
    name = name or hashlib.sha1(data).hexdigest()[:16]
    (folder / name).write_bytes(data)


def files(target, paths, limit=PER_TARGET, transform=None):
    count = 0
    for path in sorted(paths):
        if count >= limit or not path.is_file() or path.stat().st_size > MAX_SEED:
            continue
        data = path.read_bytes()
        if transform:
            data = transform(data)
        put(target, data)
        count += 1


def shared(pattern):
    return list(SHARED.glob(pattern)) if SHARED.is_dir() else []


def tool(args, data):
    return subprocess.run(args, input=data, stdout=subprocess.PIPE, check=True).stdout


shutil.rmtree(OUT, ignore_errors=True)

# Documents.
json_files = list((ROOT / "tests/fixtures").rglob("*.json")) + list((ROOT / "tests/core").rglob("*.json"))
files("json", json_files + shared("postman/collections/*.json")[:8])
for text in ['{"a":[1,2.5e-3,-0,true,false,null,"\\u00e9\\ud83d\\ude00"],"a":{}}', "[[[[]]]]", '"x"', "1e400"]:
    put("json", text)
DEEP_VARIABLES = '{"a": ' * 130 + "1" + "}" * 130
put("json", '{"query": "q", "variables": ' + DEEP_VARIABLES + ', "x": [ 1 , "a\\"b" ]}')
yaml_files = [p for p in (ROOT / "tests").rglob("*.y*ml") if "node_modules" not in str(p)]
files("yaml", yaml_files + shared("openapi/*.yaml") + shared("insomnia/*.yaml"))
put("yaml", "a: &x [1, 2]\nb: *x\nc: !!str 3\nd: |\n  text\n  more\ne: >-\n  folded\n? [k]\n: v\n---\nnext\n")
files("toml", list((ROOT / "tests").rglob("*.toml")))
collection_docs = list((ROOT / "tests/core/storage/collections_fs/data").glob("*"))
files("request_yaml", [p for p in collection_docs if p.suffix in (".yaml", ".yml")] + shared("bruno/**/*.yml"))
files("request_toml", [p for p in collection_docs if p.suffix == ".toml"] + list((ROOT / "tests").rglob("*.toml")))
node = '{"id":"n%d","key":"k%d","label":"","x":1,"y":2,"config":%s}'
configs = ['{"kind":"start","trigger":"schedule"}', '{"method":"get","kind":"http"}', '["delay",250,1]',
           '{"kind":"transform"}', '{"kind":"condition"}', '{"kind":"loop"}', '{"kind":"variables"}']
nodes = ",".join(node % (i, i, c) for i, c in enumerate(configs))
put("flow_document", '{"id":"f1","name":"Flow","description":"","nodes":[%s],"edges":[{"id":"e1","source":"n0",'
    '"source_port":"out","target":"n1","target_port":"in"}],"viewport":{"x":0,"y":0,"zoom":1},'
    '"created_at":"","updated_at":""}' % nodes)
tab = '{"id":"t1","name":"Ping","method":"GET","url":"http://127.0.0.1:1/"}'
for profile in ['{"kind":"fixed","vus":5,"duration_ms":60000}', '{"kind":"ramp","stages":[{"duration_ms":1000}]}',
                '{"kind":"ramp","stages":[[1000]]}']:
    put("loadtest_config", '{"target":{"kind":"request","tab":%s},"profile":%s,"success_statuses":"200-299, 304",'
        '"thresholds":{}}' % (tab, profile))
put("loadtest_config", '{"target":{"collection_id":"c1","kind":"collection"},"profile":{"kind":"fixed","vus":1,'
    '"duration_ms":1}}')

# Expressions.
for text in ["{{host}}/users/{{id}}", "{{nested}} {{missing}} {{ user.name }}", "{{$randomInt}} {{$timestamp}}",
             "{{ user.roles | join(', ') }}", "{{ id | int + 1 }}", "{{{{host}}}}", "{{ 'a' ~ host if id else 'b' }}",
             "{{ user.tags.a * 2 }} {{$guid}} {{$isoTimestamp}}"]:
    put("template", text)
for text in ["n + 1", "s | upper", "list[1] ~ s[0:5]", "map.k and not x > 2", "[1, 2, 3] | sum",
             "'%s' % n if n is defined else none", "s.split(' ') | length", "range(10) | list", "x ** 2 // 3"]:
    put("expression", text)
for text in ["$.store.book[*].author", "$..price", "$.store.book[?@.price < 10].title", "$.a[-1:0:-1]",
             "$['store']['bicycle']", "$.a[?match(@, '[0-9]+')]", "$..*", "$[?length(@.a) > 2]",
             "$.a[?search(@.b, 'x') || @.c == true]\n{\"a\":[{\"b\":\"xyz\",\"c\":true}]}"]:
    put("jsonpath", text)
for text in ["[a-z]+\\d{2,3}\nabc12", "\\p{L}+\nÄbc", "(a|b)*c\naaabbc", "[^\\n]*\nline", ".\n\U0001F600"]:
    put("iregexp", text)
for text in ["{{ input.id }}", "$.vars.list[0]", "input.id > 3 && vars.count === 3", "!input.ok || $.name == 'x'",
             "previous.body.items.length", '{"a": "{{ input.name }}"}', "vars.token"]:
    put("flow_expression", text)
for text in ["*/5 * * * *", "0 0 12 * * ?", "@daily", "0 30 9 ? * MON-FRI", "0 0 1 1 * 2027", "59 23 L * *",
             "0 0 ? * 5#3", "15W * * *"]:
    put("cron", text)
for text in ["/users/:id", "/files/**", "/a/{name}/b/*", "/x/:a-:b.json", "users//:id/", "/%7Bid%7D/:id?"]:
    put("mock_route_path", text)
for text in ["GET /users/42?q=ab12\nX-Test: b\n\n", "POST /users/7/items/x\ncontent-type: application/json\n\n"
             '{"user":{"name":"Ada","roles":["admin"]},"items":[{"price":1},{"price":9}]}',
             "POST /files/12/a/b\n\nneedle in the body", "GET /a/42/b/name\nauthorization: x\n\n"]:
    put("mock_request", text)
# What a route script leaves: whole outputs, and values ("%nest" seeds, placed by the target
# where a script's values go) at, past and far past the state's nesting bound.
for name, text in [("output", '{"decision":{"kind":"name","name":"OK"},"vars":{"a":[1]},"ops":[{"op":"inc","key":"n","by":2},'
                              '{"op":"clear"}],"logs":["a"]}'),
                   ("at_bound", "%nest 128\n[\n1\n]"), ("past_bound", '%nest 129\n{"a":\n1\n}'),
                   ("far_past_bound", "%nest 100000\n[\n\n]"),
                   ("decision_of_no_kind", '{"decision":{"kind":"maybe"},"vars":{"a":1},"ops":[{"op":"clear"}],"logs":["a"]}'),
                   ("not_an_object", '[{"decision":null,"vars":{},"ops":[],"logs":[]}]'),
                   ("many_left_out", '{"decision":null,"vars":{%s},"ops":[],"logs":[%s]}' % (
                       ",".join('"v%d":%s1%s' % (i, "[" * 129, "]" * 129) for i in range(12)),
                       ",".join('"line %d"' % i for i in range(50))))]:
    put("route_script_output", text, name)
for text in ['{"a":1,"items":[{"id":"x"}]}', "{{request.json.a}} {{request.method}} {{vars.token}} {{state.x}}",
             '{"a":{"b":[1,{"c":"{{x}}"}]}}']:
    put("response_template", text)

# The HTTP/1.1 wire.
gz = lambda b: gzip.compress(b, mtime=0)
body = b'{"hello":"world","list":[1,2,3]}' * 4
requests = [
    b"GET / HTTP/1.1\r\nHost: a\r\n\r\n",
    b"POST /upload HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\n\r\nhelloGET /next HTTP/1.1\r\nHost: a\r\n\r\n",
    b"POST /c HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n5;x=y\r\nhello\r\n0\r\nTrailer: t\r\n\r\n",
    b"GET http://example.test/x?y=1 HTTP/1.0\r\n\r\n",
    b"CONNECT example.test:443 HTTP/1.1\r\nHost: example.test:443\r\n\r\n",
    b"PUT /e HTTP/1.1\r\nHost: a\r\nExpect: 100-continue\r\nContent-Length: 3\r\nCookie: a=b; c=d\r\n\r\nabc",
    b"GET /ws HTTP/1.1\r\nHost: a\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: x\r\n\r\n",
]
for r in requests:
    put("http1_request", r)
# A connection of a local server: the first byte sets the loop up (bit 0 a Host needed on
# HTTP/1.0, bit 1 "100 Continue" told, bit 2 answers in the service's serve, bit 3 bodies
# read by the service, bit 4 small limits, bits 5-6 the read size), then what the client
# sends, requests one after another.
for bits in (0x00, 0x03, 0x04, 0x08, 0x10, 0x20, 0x42, 0x65):
    put("http1_server", bytes([bits]) + b"".join(requests[:3]))
for r in requests:
    put("http1_server", b"\x00" + r)
put("http1_server", b"\x02PUT /e HTTP/1.1\r\nHost: a\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\nabc"
    b"HEAD / HTTP/1.1\r\nHost: a\r\n\r\nGET / HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n")
put("http1_server", b"\x10POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 300\r\n\r\n" + b"x" * 300)
put("http1_server", b"\x00GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n")
put("http1_server", b"\x00GET / HTTP/1.1\r\nHost: a\r\nX-Long: " + b"v" * 65534 + b"\r\n\r\n")
put("http1_server", b"\x01GET / HTTP/1.0\r\n\r\nGET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n")
# Requests as clients sent them, from recorded archives.
for path in sorted(shared("har/*.har"))[:8]:
    try:
        entries = json.loads(path.read_text())["log"]["entries"]
    except (ValueError, KeyError, TypeError):
        continue
    wire = b""
    for entry in entries[:4]:
        req = entry.get("request", {})
        url = req.get("url", "/")
        target = "/" + url.split("://", 1)[-1].partition("/")[2]
        host = url.split("://", 1)[-1].partition("/")[0] or "a"
        body = (req.get("postData") or {}).get("text", "").encode()
        head = "%s %s HTTP/1.1\r\nHost: %s\r\n" % (req.get("method", "GET"), target, host)
        for h in req.get("headers", []):
            name = h.get("name", "")
            if name.lower() in ("host", "content-length", "transfer-encoding") or name.startswith(":"):
                continue
            head += "%s: %s\r\n" % (name, h.get("value", ""))
        head += "Content-Length: %d\r\n\r\n" % len(body)
        wire += head.encode() + body
    if wire and len(wire) < MAX_SEED:
        put("http1_server", b"\x00" + wire)
answers = [
    b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello",
    b"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
    b"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: %d\r\n\r\n" % len(gz(body)) + gz(body),
    b"HTTP/1.1 200 OK\r\nContent-Encoding: br\r\nTransfer-Encoding: chunked\r\n\r\n"
    + b"%x\r\n" % len(tool(["brotli", "-c"], body)) + tool(["brotli", "-c"], body) + b"\r\n0\r\n\r\n",
    b"HTTP/1.0 200 OK\r\nContent-Type: text/event-stream\r\n\r\ndata: x\n\n",
    b"HTTP/1.1 304 Not Modified\r\nETag: \"x\"\r\n\r\n",
    b"HTTP/1.1 204 No Content\r\nSet-Cookie: a=b; Path=/; HttpOnly\r\nSet-Cookie: c=d\r\n\r\n",
]
for a in answers:
    put("http1_response", b"\x00" + a)
    put("proxy_response", a)
put("http1_response", b"\x01HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n")
# The load-test client: the first byte's bit 0 a HEAD, bit 1 a kept body; answers follow
# one another on the kept-alive connection.
for a in answers:
    put("loadtest_http1", b"\x02" + a + a)
put("loadtest_http1", b"\x00" + answers[0] + answers[1] + b"HTTP/1.0 200 OK\r\n\r\nto the end")
put("loadtest_http1", b"\x01HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nHTTP/1.1 404 Not Found\r\n\r\n")
put("loadtest_http1", b"\x02HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 3000\r\n\r\n" + b"x" * 3000)
codings = {"gzip": gz(body), "x-gzip": gz(body), "deflate": zlib.compress(body),
           "br": tool(["brotli", "-c"], body), "zstd": tool(["zstd", "-c", "-q"], body),
           "gzip, br": tool(["brotli", "-c"], gz(body)), "identity": body,
           "deflate ": zlib.compress(body)[2:-4]}
for name, data in codings.items():
    put("content_decoding", name.encode() + b"\n" + data)

# Imports.
curl = [p for p in shared("curl/*.sh")]
files("paste", curl[:8] + shared("httpie/*.txt")[:4])
files("paste_curl", curl, limit=40)
files("paste_httpie", [p for p in shared("httpie/*") if p.suffix not in (".txt",) and "offline" not in p.name], limit=30)
for text in ["curl -X POST https://a.test/x -H 'A: b' --data-binary @- -u u:p --compressed",
             "curl.exe \"https://a.test\" -H \"X: y\" ^\n  --data-raw \"{\\\"a\\\":1}\"",
             "curl 'https://a.test/' -F 'f=@file.txt;type=text/plain' -b 'a=b' --http2 -k"]:
    put("paste_curl", text)
for text in ['fetch("https://a.test/x", {"headers": {"a": "b"}, "body": "{\\"x\\":1}", "method": "POST"});',
             "await fetch('https://a.test', { method: 'GET', credentials: 'include', headers: { 'X-A': `t` } })"]:
    put("paste_fetch", text)
    put("paste", text)
for text in ["grpcurl -plaintext -d '{\"name\":\"x\"}' localhost:50051 shop.Shop/GetItem",
             "grpcurl -H 'authorization: Bearer x' -proto a.proto -import-path . a.test:443 list"]:
    put("paste_grpcurl", text)
for text in ["wscat -c wss://a.test/ws -H 'Authorization: x' --subprotocol chat", "websocat -t ws://127.0.0.1:1/ -H=A:b"]:
    put("paste_websocket", text)
for text in ["mosquitto_pub -h a.test -p 1883 -t 'a/b' -m 'hello' -q 1 -r -u user -P pass",
             "mosquitto_sub -h a.test -t '#' -v -i client --cafile ca.pem -p 8883"]:
    put("paste_mqtt", text)
for text in ["a 'b c' \"d $e\" f\\ g $'\\x41' | h", 'a "b ""c"" d" ^& e', "a `b` 'c''d' $env:X; e", "a && b ; c > f 2>&1"]:
    put("shell_split", text)
files("import_file", shared("postman/collections/*.json")[:6] + shared("har/*.har")[:4] + shared("openapi/*")[:4]
      + shared("insomnia/*")[:4] + list((ROOT / "tests/core/transfer/data").rglob("*.json")))
files("postman", shared("postman/collections/*.json") + shared("postman/environments/*.json"), limit=40)
files("insomnia", shared("insomnia/*") + list((ROOT / "tests/core/transfer/data/insomnia").glob("*.json")))
put("insomnia", json.dumps({"_type": "export", "__export_format": 4, "resources": [
    {"_id": "wrk_1", "_type": "workspace", "parentId": None, "name": "W"},
    {"_id": "req_1", "_type": "request", "parentId": "wrk_1", "name": "Deep", "method": "POST",
     "url": "https://x/graphql", "parameters": [],
     "body": {"mimeType": "application/graphql",
              "text": '{"query":"query Q { a }", "variables": ' + DEEP_VARIABLES + "}"}}]}))
files("bruno_bru", shared("bruno/**/*.bru"), limit=40)
files("bruno_json", shared("bruno/**/bruno.json"))


def folder_seed(root):
    """A collection folder as the bruno_folder target reads it: "== <path>" before each file."""
    paths = sorted(p for p in root.rglob("*") if p.is_file() and (p.suffix == ".bru" or p.name == "bruno.json"))
    paths.sort(key=lambda p: (p.name != "bruno.json", p.name != "collection.bru", str(p)))
    out = b""
    for path in paths:
        piece = b"== " + str(path.relative_to(root)).encode() + b"\n" + path.read_bytes()
        if not piece.endswith(b"\n"):
            piece += b"\n"
        if len(out) + len(piece) > MAX_SEED:
            break
        out += piece
    return out


for collection in sorted(p.parent for p in shared("bruno/**/bruno.json")):
    put("bruno_folder", folder_seed(collection))
put("bruno_folder", '== bruno.json\n{"version":"1","name":"c","type":"collection"}\n'
    "== collection.bru\nauth {\n  mode: bearer\n}\n\nauth:bearer {\n  token: {{t}}\n}\n\nvars:pre-request {\n  a: 1\n}\n"
    "== f/folder.bru\nmeta {\n  name: F\n  seq: 2\n}\n"
    "== f/get.bru\nmeta {\n  name: g\n  type: http\n  seq: 1\n}\n\nget {\n  url: {{base}}/a\n}\n"
    "== environments/dev.bru\nvars {\n  base: http://a.test\n}\nvars:secret [\n  t\n]\n")
files("har", shared("har/*.har"))
files("openapi", shared("openapi/*.json") + shared("openapi/*.yaml") + [ROOT / "tests/fixtures/openapi/webhooks_only.yaml"])
files("native", [ROOT / "tests/core/transfer/data/export_golden.corvanite.json"])

# Other readers of the wire.
for text in ["data: a\ndata: b\n\n", "event: ping\nid: 1\nretry: 1000\ndata: {}\r\n\r\n", ": comment\n\ndata:x\rdata:y\r\r",
             "id\nevent\ndata\n\n", "data: last without end"]:
    put("sse", text)
for text in ["a=b; Path=/; Domain=example.test; Secure; HttpOnly; SameSite=Lax; Max-Age=60",
             "id=x; Expires=Wed, 21 Oct 2015 07:28:00 GMT", "=v; expires=Sun, 06-Nov-94 08:49:37 GMT",
             "__Host-a=b; Partitioned; Priority=High", "Thu, 01 Jan 1970 00:00:00 GMT"]:
    put("set_cookie", text)
put("cookie_jar", json.dumps([{"raw_cookie": "a=b; Path=/", "path": ["/", True],
                               "domain": {"HostOnly": "example.test"}, "expires": {"AtUtc": "2030-01-01T00:00:00Z"}},
                              {"raw_cookie": "c=d", "path": ["/x", False], "domain": {"Suffix": "test"},
                               "expires": "SessionEnd"}]))
for text in ["https://user:pa%20ss@例え.テスト:8443/a/../b/./c?x=1&y#frag", "http://[::ffff:1.2.3.4]/",
             "file:///C:/x", "http://0x7f.1/", "https://a.test/\nrel/../x?q#h", "http://a.test/b/c\n//other/p",
             "mailto:a@b", "ws://127.0.0.1:0/%zz", "http://xn--nxasmq6b.test/"]:
    put("url", text)
for text in ["例え.テスト", "[2001:db8::1]", "::ffff:192.168.0.1", "0x7f.0.0.1", "a%2Eb", "xn--a.test", "1.2.3.256"]:
    put("host", text)
for text in ["a=b&c=d%20e+f&&=&g", "%zz=%41%4", "x=%E2%82%AC&y=%C3"]:
    put("form_urlencoded", text)
mp = ("multipart/form-data; boundary=XyZ\n--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nvalue\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a.txt\"\r\nContent-Type: text/plain\r\n\r\n"
      "file body\r\n--XyZ--\r\n")
put("multipart", mp)
put("multipart", 'multipart/mixed; boundary="q q"\n--q q\r\n\r\n--q q--')
for text in ['text/html; charset="utf-8"', "application/vnd.api+json;q=0.9;x=\"a\\\"b\"", "multipart/form-data; boundary=x",
             "TEXT/Plain ; Charset=ISO-8859-1", "*/*"]:
    put("media_type", text)


def mqtt(kind_flags, payload):
    length, encoded = len(payload), b""
    while True:
        byte = length % 128
        length //= 128
        encoded += bytes([byte | (0x80 if length else 0)])
        if not length:
            break
    return bytes([kind_flags]) + encoded + payload


def utf(s):
    return struct.pack(">H", len(s)) + s.encode()


put("mqtt", mqtt(0x20, b"\x00\x00"))
put("mqtt", mqtt(0x30, utf("a/b") + b"hello") + mqtt(0x32, utf("t") + b"\x00\x01" + b"x") + mqtt(0x3d, utf("q") + b"\x00\x02y"))
put("mqtt", mqtt(0x90, b"\x00\x01\x00\x01\x80") + mqtt(0xb0, b"\x00\x02") + mqtt(0xd0, b"") + mqtt(0x40, b"\x00\x01"))
put("mqtt", mqtt(0x50, b"\x00\x03") + mqtt(0x62, b"\x00\x03") + mqtt(0x70, b"\x00\x03") + mqtt(0xe0, b""))
put("mqtt", mqtt(0x10, utf("MQTT") + b"\x04\xc2\x00\x3c" + utf("id") + utf("u") + utf("p")))
put("mqtt", mqtt(0x82, b"\x00\x01" + utf("a/+/#") + b"\x01") + mqtt(0xa2, b"\x00\x02" + utf("a/b")))
for text in ['0{"sid":"abc","upgrades":[],"pingInterval":25000,"pingTimeout":20000,"maxPayload":1000000}',
             "40", '40{"sid":"x"}', '42["event",{"a":1}]', '43/chat,12["ok"]', '451-["up",{"_placeholder":true,"num":0}]',
             '44{"message":"nope"}', "41/chat,", '4612-/ns,7[{"_placeholder":true,"num":0}]']:
    put("socketio", text)
    put("live_messages", text)
for text in ['{"type":"connection_ack"}', '{"type":"ka"}', '{"id":"1","type":"next","payload":{"data":{"a":1}}}',
             '{"id":"1","type":"data","payload":{"data":null,"errors":[{"message":"x"},"y",{"a":[1]}]}}',
             '{"id":"1","type":"error","payload":[{"message":"bad","locations":[{"line":1,"column":2}]}]}',
             '{"type":"connection_error","payload":{"message":"no"}}', '{"type":"ping","payload":{}}',
             '{"id":"1","type":"complete"}', '{"type":7}', "not json", b"\x03\xe8bye", b"\x11\x3bforbidden",
             b"\x00\x01\xff\xfe binary", '[{"a":1},2]']:
    put("live_messages", text)


def frame(message, compressed=False):
    return bytes([1 if compressed else 0]) + struct.pack(">I", len(message)) + message


put("grpc_frames", frame(b"\x0a\x03abc") + frame(gz(b"\x0a\x03abc"), True) + frame(b""))
put("grpc_frames", frame(b"x" * 300)[:100])
put("grpc_message", b"\x09" + struct.pack("<d", 1.5) + b"\x18\x96\x01\x72\x03abc\x8a\x01\x04\x0a\x02hi\x92\x01\x00"
    b"\xa0\x01\x01\xaa\x01\x03one\xca\x01\x03\x01\x02\x03")
put("grpc_message", '{"fString":"x","inner":{"name":"a","ids":[1,2]},"byName":{"k":{}},"colour":"RED",'
    '"at":"2024-01-01T00:00:00Z","after":"1.5s","object":{"a":[1,null]},"fInt64":"9007199254740993","text":"t"}')
for text in ["query Q($id: ID! = 1) @live { user(id: $id) { ...F name @include(if: true) } } fragment F on User { id }",
             "mutation { a(x: [1, 2.5, \"s\", true, null, ENUM, {k: $v}]) }", "subscription S { ticks }",
             'type Query { a(x: Int = 1): [String!]! } interface I { id: ID } type U implements I { id: ID } '
             'union X = U | V enum E { A B } input In { a: Int } scalar Date directive @d(a: Int) on FIELD '
             'schema { query: Query } extend type Query { b: Int }',
             '"""block\n  string"""', "{ a { b { c } } }"]:
    put("graphql", text)
files("graphql_introspection", shared("graphql/introspection/*"), limit=4)
put("graphql_introspection", '{"data":{"__schema":{"queryType":{"name":"Query"},"types":[{"kind":"OBJECT",'
    '"name":"Query","fields":[{"name":"a","args":[],"type":{"kind":"SCALAR","name":"String"}}]}],"directives":[]}}}')
key = subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                      "-keyout", "/dev/stdout", "-subj", "/CN=fuzz", "-days", "1"], stdout=subprocess.PIPE,
                     stderr=subprocess.DEVNULL, check=True).stdout
put("pem", key)
put("pem", "-----BEGIN X-----\nAAAA\n-----END X-----\n-----BEGIN Y-----\nnot base64\n")


def ws(opcode, payload, fin=True):
    head = bytes([(0x80 if fin else 0) | opcode])
    if len(payload) < 126:
        head += bytes([len(payload)])
    elif len(payload) < 65536:
        head += bytes([126]) + struct.pack(">H", len(payload))
    else:
        head += bytes([127]) + struct.pack(">Q", len(payload))
    return head + payload


put("websocket", ws(1, b"hello") + ws(2, b"\x00\x01") + ws(9, b"p") + ws(10, b"") + ws(8, b"\x03\xe8bye"))
put("websocket", ws(1, b"frag", fin=False) + ws(9, b"x") + ws(0, b"ment") + ws(0, b"ed") + ws(1, "é".encode()))
put("websocket", ws(1, b"x" * 300) + ws(2, b"y" * 70000)[:2000])
put("websocket", ws(8, b""))

# Views and datasets.
files("large_body_json", json_files)
put("large_body_json", '{"a":[1,{"b":"\\u00e9"},[],{}],"c":"' + "x" * 100 + '"}')
for text in ['<?xml version="1.0"?><!DOCTYPE a><a x="1"><b>t</b><!-- c --><![CDATA[<x>]]><c/><?pi x?></a>',
             "<a><b><c>text</c></b><d attr='q'>&amp;&#x41;</d></a>", "<root xmlns:n='u'><n:e/>tail</root>"]:
    put("xml_pretty", text)
for text in ['{"b":2,"a":[1,2,{"c":null}]}', "plain\ntext\n", "[1e5, -0.0, 12345678901234567890]", "\x00\x01bin"]:
    put("diff_body", text)
# JSON request bodies laid out ("%nest" seeds reach past the nesting bound), and imports
# of bodies nested past it.
for name, text in [("table", '{"a":1,"b":[1,2]}'),
                   ("templates_comments", '{"id": {{userId}}, // the user\n "s": "a{b}, c: // d \\" e", '
                                          '"t": [tr ue, 1 2, x-y, {{x}} {{y}}]}'),
                   ("unicode_space", "\u2003[\u00e9\u2003\u00e9]\r\n"), ("unbalanced", "}{]]]1["),
                   ("at_bound", "%nest 128\n[\n1,2,3\n]"), ("past_bound", '%nest 129\n{"a":\n{{v}}\n}'),
                   ("far_past_bound", "%nest 100000\n[\n\n]"), ("past_bound_objects", '%nest 300\n[{"k": \n{{v}}\n}]'),
                   ("past_layout_budget", "%nest 128\n[\n" + ",".join(["0"] * 16000) + "\n]"),
                   ("just_past_bound", "%nest 130\n[\n1\n]"), ("unclosed_past_bound", "%nest 130\n[\n1\n"),
                   ("unclosed_far_past_bound", "%nest 100000\n[\n\n")]:
    put("json_body_layout", text, name)
deep = "[" * 300 + "]" * 300
put("har", '{"log":{"entries":[' + ",".join(
    '{"request":{"method":"POST","url":"https://h/%s","postData":{"mimeType":"%s","text":"%s"}}}' % (path, mime, deep)
    for path, mime in [("x", "application/json"), ("y", "")]) + "]}}", "deep_body")
# A body at the nesting bound whose layout would be about 130 times its size.
put("har", '{"log":{"entries":[{"request":{"method":"POST","url":"https://h/x","postData":'
    '{"mimeType":"application/json","text":"%s"}}}]}}' % ("[" * 128 + ",".join(["0"] * 16000) + "]" * 128),
    "deep_wide_body")
put("paste_curl", "curl --json '%s' h.test" % deep, "deep_body")
put("paste_curl", "curl -d '%s' h.test" % deep, "deep_data")
files("body_toggles", [ROOT / "tests/fixtures/body_toggles/cases.json"])
for text in ['{"a":1,"b":{"c":[1,2,{"d":3}]},"e":"x"}', "a: 1\nb:\n  c: [1, 2]\n  - d\ne: x # c\n",
             "<a><b>1</b><c x='y'><d/></c></a>", "<html><body><p>a<br><p>b</body></html>"]:
    put("body_toggles", text)
for text in ["name,age\nAda,36\n\"Lovelace, A\",\"3\"\"6\"\n", "a;b;c\n1;2;3\n;;\n", "a\tb\n1\t2\n", "x,x,,x\n1,2,3,4,5\n",
             "\ufeffid,val\r\n1,\"multi\r\nline\"\r\n"]:
    put("dataset_csv", text)
for text in ['[{"a":1,"b":"x"},{"b":null,"c":[1]},2,"s"]', "[]", '[{"a":{"b":1}}]']:
    put("dataset_json", text)
for text in ['{"t":"call","id":1,"cmd":"ping","args":{"a":1}}', '{"t":"call","id":4294967295,"cmd":"x"}',
             '{"id":2,"t":"other"}', '{"t":"call","id":-1}', '[1]',
             '{"args":{"k":1,"j":[1.50,-0,-0.0,1e-400,18446744073709551616],"k":{"n":1,"n":2}},"cmd":"x","id":7,"t":"call"}',
             '{"t":"c\\u0061ll","id":3,"cmd":"x\\"y\\\\z\\/\\n","args":{"k\\u00e9y":"\\ud83d\\ude00","\u00fc":"\u65e5"}}',
             '{"t":"call","id":-0,"cmd":"x"}', '{"t":"call","id":0,"cmd":"x"}', '{"t":"call","id":1,"cmd":"x","id":-1}',
             '\ufeff{"t":"call","id":1,"cmd":"x"}', '{"t":"call","id":9,"cmd":"c","args":{"x":' + "[" * 127 + "]" * 127 + '}}']:
    put("bridge_call_frame", text)
print("seeds:", sum(1 for _ in OUT.rglob("*") if _.is_file()), "in", OUT)
