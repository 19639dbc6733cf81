#!/usr/bin/env python3
"""Resident memory of a vtswce with 1, 16 and 64 viewers on a 1024x768x32 file: screen.

Starts the given vtswce on a free loopback port with a private VTS_HOME, connects the viewers
(32 bits per pixel, depth 24, the chosen encoding), has each one take a whole-screen update and
then a few incremental ones while the screen steps through the captured typing frames, and
reads the server's VmRSS and VmHWM from /proc with all viewers connected and served.
Every wait is bounded; everything stays on the loopback.

  viewer-memory.py --vtswce build/host/vtswce --screens build/host/screens \
      [--encodings hextile,zrle] [--viewers 1,16,64]
"""
import argparse
import os
import select
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time

ENCODINGS = {"raw": 0, "hextile": 5, "zrle": 16}


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def read_exact(sock, n, deadline):
    data = b""
    while len(data) < n:
        left = deadline - time.monotonic()
        if left <= 0:
            raise TimeoutError("handshake timed out")
        sock.settimeout(left)
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise ConnectionError("server closed")
        data += chunk
    return data


def handshake(port, encoding):
    sock = socket.create_connection(("127.0.0.1", port), timeout=5)
    deadline = time.monotonic() + 10
    version = read_exact(sock, 12, deadline)
    sock.sendall(b"RFB 003.003\n" if version < b"RFB 003.007\n" else b"RFB 003.008\n")
    if version >= b"RFB 003.007\n":
        n = read_exact(sock, 1, deadline)[0]
        types = read_exact(sock, n, deadline)
        if 1 not in types:
            raise ConnectionError("no security None offered: %r" % types)
        sock.sendall(b"\x01")
        if struct.unpack(">I", read_exact(sock, 4, deadline))[0] != 0:
            raise ConnectionError("security refused")
    else:
        if struct.unpack(">I", read_exact(sock, 4, deadline))[0] != 1:
            raise ConnectionError("security not None")
    sock.sendall(b"\x01")  # shared
    init = read_exact(sock, 24, deadline)
    width, height = struct.unpack(">HH", init[:4])
    name_length = struct.unpack(">I", init[20:24])[0]
    read_exact(sock, name_length, deadline)
    # 32 bits, depth 24, little-endian, true colour, 8-8-8 at 16, 8, 0.
    sock.sendall(struct.pack(">B3xBBBBHHHBBB3x", 0, 32, 24, 0, 1, 255, 255, 255, 16, 8, 0))
    sock.sendall(struct.pack(">BxHi", 2, 1, encoding))
    sock.setblocking(False)
    return sock, width, height


def request(sock, incremental, width, height):
    sock.sendall(struct.pack(">BBHHHH", 3, 1 if incremental else 0, 0, 0, width, height))


def drain(socks, quiet_s, limit_s):
    """Reads whatever arrives until nothing came for quiet_s (at most limit_s in all)."""
    total = 0
    end = time.monotonic() + limit_s
    last = time.monotonic()
    while time.monotonic() < end and time.monotonic() - last < quiet_s:
        ready, _, _ = select.select(socks, [], [], 0.05)
        for s in ready:
            try:
                got = s.recv(1 << 20)
            except BlockingIOError:
                continue
            if got:
                total += len(got)
                last = time.monotonic()
    return total


def status(pid):
    values = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, rest = line.partition(":")
            if key in ("VmRSS", "VmHWM"):
                values[key] = int(rest.split()[0]) / 1024.0
    return values


def measure(args, encoding_name, count):
    home = tempfile.mkdtemp(prefix="vts-viewermem-")
    screen = os.path.join(home, "screen.xrgb")
    shutil.copyfile(os.path.join(args.screens, "typing-0.xrgb"), screen)
    port = free_port()
    env = dict(os.environ, VTS_PORT=str(port), VTS_HOME=home,
               VTS_SCREEN="file:%s:1024x768x32" % screen)
    server = subprocess.Popen([args.vtswce, "-v", "-m=100"], env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    viewers = []
    try:
        for _ in range(50):
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                time.sleep(0.1)
        time.sleep(0.5)
        idle = status(server.pid)
        for _ in range(count):
            viewers.append(handshake(port, ENCODINGS[encoding_name]))
        socks = [v[0] for v in viewers]
        for s, w, h in viewers:
            request(s, False, w, h)
        got = drain(socks, 1.0, 60)
        for step in range(1, 5):
            shutil.copyfile(os.path.join(args.screens, "typing-%d.xrgb" % step), screen + ".new")
            os.replace(screen + ".new", screen)
            for s, w, h in viewers:
                request(s, True, w, h)
            got += drain(socks, 0.5, 30)
        served = status(server.pid)
        return idle, served, got
    finally:
        for s, _, _ in viewers:
            s.close()
        server.terminate()
        try:
            server.wait(10)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()
        shutil.rmtree(home, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--vtswce", required=True)
    parser.add_argument("--screens", required=True)
    parser.add_argument("--encodings", default="hextile,zrle")
    parser.add_argument("--viewers", default="1,16,64")
    args = parser.parse_args()
    # The first viewer also starts the watcher's looks, whose picture is touched only then: what
    # each further viewer adds is measured against the run with one.
    print("| encoding | viewers | RSS before viewers MB | RSS served MB | HWM MB | "
          "added per viewer after the first, KB | bytes received |")
    print("|---|---:|---:|---:|---:|---:|---:|")
    for encoding_name in args.encodings.split(","):
        one = None
        for count in [int(n) for n in args.viewers.split(",")]:
            idle, served, got = measure(args, encoding_name, count)
            if count == 1:
                one = served["VmRSS"]
            per = "-"
            if one is not None and count > 1:
                per = "%.0f" % ((served["VmRSS"] - one) * 1024 / (count - 1))
            print("| %s | %d | %.1f | %.1f | %.1f | %s | %d |" % (
                encoding_name, count, idle["VmRSS"], served["VmRSS"], served["VmHWM"], per, got))
            sys.stdout.flush()


if __name__ == "__main__":
    main()
