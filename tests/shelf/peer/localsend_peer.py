#!/usr/bin/env python3
"""A small LocalSend v2 peer written from the public protocol, for testing the shelf end to end.

It shares no code with the receiver: its own multicast discovery, its own HTTP over plain sockets.
Only the Python standard library is used.

  localsend_peer.py discover [--timeout S]
      announces itself on 224.0.0.167:53317 and prints, as one JSON list, every device that answers
      or announces (alias, fingerprint, port, protocol, ip)
  localsend_peer.py send-text --host H --port P TEXT
      offers TEXT as a text message (fileType text/plain with a preview); prints the HTTP status
  localsend_peer.py send-file --host H --port P FILE [--name NAME]
      offers FILE, uploads it in one request with sendfile(); prints the status of both steps and
      the upload's throughput
"""

import argparse
import json
import os
import secrets
import socket
import struct
import sys
import time

GROUP = "224.0.0.167"
PORT = 53317


def own_info(alias, port=53317):
    return {
        "alias": alias,
        "version": "2.1",
        "deviceModel": "peer.py",
        "deviceType": "headless",
        "fingerprint": "peer-" + secrets.token_hex(8),
        "port": port,
        "protocol": "http",
        "download": False,
    }


def discover(args):
    me = own_info(args.alias)
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM, socket.IPPROTO_UDP)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("", PORT))
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                    struct.pack("4s4s", socket.inet_aton(GROUP), socket.inet_aton("0.0.0.0")))
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_LOOP, 1)
    sock.sendto(json.dumps(dict(me, announce=True)).encode(), (GROUP, PORT))
    found = {}
    deadline = time.monotonic() + args.timeout
    while time.monotonic() < deadline:
        sock.settimeout(max(0.01, deadline - time.monotonic()))
        try:
            data, (ip, _) = sock.recvfrom(65536)
        except socket.timeout:
            break
        try:
            info = json.loads(data)
        except ValueError:
            continue
        if not isinstance(info, dict) or info.get("fingerprint") == me["fingerprint"]:
            continue
        found[info.get("fingerprint")] = {
            "alias": info.get("alias"),
            "fingerprint": info.get("fingerprint"),
            "port": info.get("port"),
            "protocol": info.get("protocol"),
            "announce": info.get("announce"),
            "ip": ip,
        }
    print(json.dumps(list(found.values())))
    return 0


class Http:
    """One keep-alive HTTP/1.1 connection; replies are read by Content-Length."""

    def __init__(self, host, port):
        self.sock = socket.create_connection((host, port), timeout=60)
        self.buffer = b""

    def _fill(self):
        chunk = self.sock.recv(65536)
        if not chunk:
            raise ConnectionError("connection closed")
        self.buffer += chunk

    def reply(self):
        while b"\r\n\r\n" not in self.buffer:
            self._fill()
        head, self.buffer = self.buffer.split(b"\r\n\r\n", 1)
        lines = head.decode("latin-1").split("\r\n")
        status = int(lines[0].split()[1])
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        length = int(headers.get("content-length", "0"))
        while len(self.buffer) < length:
            self._fill()
        body, self.buffer = self.buffer[:length], self.buffer[length:]
        return status, body

    def post(self, path, body=b"", extra=""):
        self.sock.sendall(("POST %s HTTP/1.1\r\nHost: peer\r\nContent-Type: application/json\r\n"
                           "Content-Length: %d\r\n%s\r\n" % (path, len(body), extra)).encode() + body)
        return self.reply()

    def post_file(self, path, f, size):
        self.sock.sendall(("POST %s HTTP/1.1\r\nHost: peer\r\nContent-Type: application/octet-stream\r\n"
                           "Content-Length: %d\r\n\r\n" % (path, size)).encode())
        self.sock.sendfile(f)
        return self.reply()


def offer(alias, files):
    info = own_info(alias)
    return json.dumps({"info": info, "files": files}).encode()


def send_text(args):
    text = args.text
    entry = {"id": "t1", "fileName": "text.txt", "size": len(text.encode()), "fileType": "text/plain",
             "preview": text}
    http = Http(args.host, args.port)
    status, _ = http.post("/api/localsend/v2/prepare-upload", offer(args.alias, {"t1": entry}))
    print(json.dumps({"prepare": status}))
    return 0 if status == 204 else 1


def send_file(args):
    size = os.path.getsize(args.file)
    name = args.name or os.path.basename(args.file)
    entry = {"id": "f1", "fileName": name, "size": size, "fileType": "application/octet-stream"}
    http = Http(args.host, args.port)
    status, body = http.post("/api/localsend/v2/prepare-upload", offer(args.alias, {"f1": entry}))
    if status != 200:
        print(json.dumps({"prepare": status}))
        return 1
    reply = json.loads(body)
    session, token = reply["sessionId"], reply["files"]["f1"]
    started = time.monotonic()
    with open(args.file, "rb") as f:
        up, _ = http.post_file("/api/localsend/v2/upload?sessionId=%s&fileId=f1&token=%s" % (session, token), f,
                               size)
    seconds = time.monotonic() - started
    print(json.dumps({"prepare": status, "upload": up, "bytes": size, "seconds": seconds}))
    return 0 if up == 200 else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    d = sub.add_parser("discover")
    d.add_argument("--timeout", type=float, default=2.0)
    d.add_argument("--alias", default="Peer")
    t = sub.add_parser("send-text")
    t.add_argument("--host", default="127.0.0.1")
    t.add_argument("--port", type=int, required=True)
    t.add_argument("--alias", default="Peer")
    t.add_argument("text")
    f = sub.add_parser("send-file")
    f.add_argument("--host", default="127.0.0.1")
    f.add_argument("--port", type=int, required=True)
    f.add_argument("--alias", default="Peer")
    f.add_argument("--name")
    f.add_argument("file")
    args = parser.parse_args()
    return {"discover": discover, "send-text": send_text, "send-file": send_file}[args.command](args)


if __name__ == "__main__":
    sys.exit(main())
