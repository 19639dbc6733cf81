"""A minimal RFB viewer for the measuring scripts: handshake with security None, a 32-bit
depth-24 pixel format, one encoding; every wait bounded."""
import select
import socket
import struct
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


def handshake(port, encoding, blocking=False):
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
    sock.setblocking(blocking)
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


