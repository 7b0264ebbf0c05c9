#!/usr/bin/env python3
"""Facts of a root CA certificate as python3-cryptography reads them, as one JSON line:
the key identifier method, the serial number's bits, the validity and the extensions."""

import hashlib
import json
import sys

from cryptography import x509
from cryptography.hazmat.primitives import serialization
from cryptography.x509.oid import ExtensionOID


def validity(cert, name):
    # not_valid_before_utc arrived in cryptography 42; Debian's older one has the naive form.
    value = getattr(cert, name + "_utc", None) or getattr(cert, name)
    return value.strftime("%Y-%m-%d %H:%M:%S")


def main(path):
    with open(path, "rb") as handle:
        cert = x509.load_pem_x509_certificate(handle.read())
    key_bits = cert.public_key().public_bytes(serialization.Encoding.X962,
                                              serialization.PublicFormat.UncompressedPoint)
    ski = cert.extensions.get_extension_for_oid(ExtensionOID.SUBJECT_KEY_IDENTIFIER)
    usage = cert.extensions.get_extension_for_oid(ExtensionOID.KEY_USAGE).value
    constraints = cert.extensions.get_extension_for_oid(ExtensionOID.BASIC_CONSTRAINTS).value
    serial = cert.serial_number.to_bytes(16, "big") if cert.serial_number.bit_length() <= 128 else b""
    facts = {
        "ski_is_sha256_prefix": ski.value.digest == hashlib.sha256(key_bits).digest()[:20],
        "serial_positive_in_16_bytes": 0 < cert.serial_number < 2 ** 127,
        "serial_uuid_version": serial[6] >> 4 if serial else None,
        "serial_uuid_variant": serial[8] >> 6 if serial else None,
        "not_before": validity(cert, "not_valid_before"),
        "not_after": validity(cert, "not_valid_after"),
        "extensions": [[ext.oid._name, ext.critical] for ext in cert.extensions],
        "ca": constraints.ca,
        "path_length": constraints.path_length,
        "usages": [name for name in ("digital_signature", "key_cert_sign", "crl_sign", "key_encipherment",
                                     "content_commitment", "data_encipherment", "key_agreement")
                   if getattr(usage, name)],
        "self_issued": cert.issuer == cert.subject,
    }
    print(json.dumps(facts, sort_keys=True))


if __name__ == "__main__":
    main(sys.argv[1])
