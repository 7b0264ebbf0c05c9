#!/usr/bin/env python3
"""Peers of the demo MQTT broker built on paho-mqtt and raw sockets.

usage: mqtt_peers.py <scenario> <port> [keep-alive s, for silent-will]; prints one line per
observation.
"""
import socket
import struct
import sys
import threading
import time

import paho.mqtt.client as mqtt

HOST = "127.0.0.1"


def encode_text(text):
    data = text.encode()
    return struct.pack("!H", len(data)) + data


def raw_connect(client_id, keep_alive, clean, will=None):
    flags = 0x02 if clean else 0
    payload = encode_text(client_id)
    if will:
        flags |= 0x04
        payload += encode_text(will[0]) + encode_text(will[1])
    body = encode_text("MQTT") + bytes([4, flags]) + struct.pack("!H", keep_alive) + payload
    return bytes([0x10, len(body)]) + body


def paho_client(port, name):
    client = mqtt.Client(client_id=name, clean_session=True, protocol=mqtt.MQTTv311)
    client.connect(HOST, port, keepalive=60)
    return client


def own_publish_comes_back(port):
    got = threading.Event()
    client = paho_client(port, "paho-echo")
    client.on_message = lambda c, u, m: (print(f"got {m.topic} {m.payload.decode()} qos {m.qos}"), got.set())
    client.on_subscribe = lambda c, u, mid, granted: c.publish("echo/me", b"hello", qos=1)
    client.loop_start()
    client.subscribe("echo/#", qos=1)
    print("received" if got.wait(10) else "nothing")
    client.loop_stop()
    client.disconnect()


def silent_client_will(port, keep_alive):
    got = threading.Event()
    subscriber = paho_client(port, "paho-watch")
    subscriber.on_message = lambda c, u, m: (print(f"will {m.topic} {m.payload.decode()}"), got.set())
    subscribed = threading.Event()
    subscriber.on_subscribe = lambda c, u, mid, granted: subscribed.set()
    subscriber.loop_start()
    subscriber.subscribe("wills/#", qos=0)
    subscribed.wait(10)
    silent = socket.create_connection((HOST, port))
    silent.sendall(raw_connect("silent-1", keep_alive, True, ("wills/silent", "gone")))
    connack = silent.recv(4)
    print(f"connack {connack.hex()}")
    started = time.monotonic()
    arrived = got.wait(30)
    elapsed = time.monotonic() - started
    print(f"after {elapsed:.1f} s" if arrived else "no will")
    silent.settimeout(5)
    print("closed" if silent.recv(1) == b"" else "open")
    subscriber.loop_stop()
    subscriber.disconnect()


def empty_id_without_clean_session(port):
    for clean in (False, True):
        sock = socket.create_connection((HOST, port))
        sock.settimeout(10)
        sock.sendall(raw_connect("", 0, clean))
        print(f"clean {int(clean)} connack {sock.recv(4).hex()}")
        sock.close()


def silent_socket(port):
    sock = socket.create_connection((HOST, port))
    sock.settimeout(30)
    started = time.monotonic()
    data = sock.recv(16)
    print(f"closed after {time.monotonic() - started:.1f} s with {len(data)} bytes")


SCENARIOS = {
    "echo": own_publish_comes_back,
    "silent-will": silent_client_will,
    "empty-id": empty_id_without_clean_session,
    "silent-socket": silent_socket,
}

if __name__ == "__main__":
    SCENARIOS[sys.argv[1]](int(sys.argv[2]), *(int(a) for a in sys.argv[3:]))
