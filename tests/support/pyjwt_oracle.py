#!/usr/bin/python3
"""The reference JWT library for the tests: PyJWT (python3-jwt) with python3-cryptography.

  pyjwt_oracle.py verify CASES.json   cases [{"alg", "key", "token"}]
      prints [{"ok": true, "header": {...}, "claims": {...}} or {"ok": false, "error": "..."}]
  pyjwt_oracle.py mint CASES.json     cases [{"alg", "key", "claims", "headers"?}]
      prints [token, ...]

A key is a PEM file's path, {"secret": text} or {"hex": bytes in hexadecimal}. No claim is
checked when verifying: only the signature.
"""
import json
import sys

import jwt


def key_of(key):
    if isinstance(key, dict):
        return key["secret"].encode() if "secret" in key else bytes.fromhex(key["hex"])
    with open(key, "rb") as f:
        return f.read()


def verify(case):
    try:
        claims = jwt.decode(case["token"], key_of(case["key"]), algorithms=[case["alg"]],
                            options={"verify_exp": False, "verify_nbf": False, "verify_iat": False,
                                     "verify_aud": False, "verify_iss": False})
        return {"ok": True, "header": jwt.get_unverified_header(case["token"]), "claims": claims}
    except Exception as e:  # the test shows the reason
        return {"ok": False, "error": f"{type(e).__name__}: {e}"}


def mint(case):
    return jwt.encode(case["claims"], key_of(case["key"]), algorithm=case["alg"], headers=case.get("headers"))


def main():
    mode, path = sys.argv[1], sys.argv[2]
    with open(path, encoding="utf-8") as f:
        cases = json.load(f)
    run = verify if mode == "verify" else mint
    json.dump([run(c) for c in cases], sys.stdout)


main()
