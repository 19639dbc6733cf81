#!/usr/bin/env python3
"""Bytes and rectangles of whole-screen changes with ZRLE, this server beside x11vnc.

Each server serves its own copy of a 1024x768x32 file screen; one viewer (32 bits per pixel,
depth 24, ZRLE only) takes the whole screen, then the file alternates between two captured
screens (desktop and hmi) and after each change the viewer asks incrementally and reads every
update until the screen has been quiet for half a second. Per change: the bytes of all updates
(headers included) and their rectangles. Every wait is bounded; loopback only.

  zrle_whole_screen.py --vtswce build/host/vtswce --screens build/host/screens [--changes 20]
"""
import argparse
import os
import shutil
import socket
import statistics
import struct
import tempfile
import time

from rfb_peer import ENCODINGS, free_port, handshake, read_exact, request
from viewer_memory import show, start_server


def read_update(sock, deadline):
    """One server message; for a FramebufferUpdate (bytes, rectangles), else (bytes, 0)."""
    kind = read_exact(sock, 1, deadline)[0]
    if kind == 0:
        head = read_exact(sock, 3, deadline)
        count = struct.unpack(">H", head[1:3])[0]
        total = 4
        for _ in range(count):
            rect = read_exact(sock, 12, deadline)
            encoding = struct.unpack(">i", rect[8:12])[0]
            if encoding != ENCODINGS["zrle"]:
                raise ValueError("unexpected encoding %d" % encoding)
            length = struct.unpack(">I", read_exact(sock, 4, deadline))[0]
            read_exact(sock, length, deadline)
            total += 16 + length
        return total, count
    if kind == 1:
        head = read_exact(sock, 5, deadline)
        n = struct.unpack(">H", head[3:5])[0]
        read_exact(sock, 6 * n, deadline)
        return 6 + 6 * n, 0
    if kind == 2:
        return 1, 0
    if kind == 3:
        head = read_exact(sock, 7, deadline)
        n = struct.unpack(">I", head[3:7])[0]
        read_exact(sock, n, deadline)
        return 8 + n, 0
    raise ValueError("unknown message %d" % kind)


def updates_until_quiet(sock, width, height, quiet_s, limit_s):
    total = 0
    rects = 0
    end = time.monotonic() + limit_s
    while time.monotonic() < end:
        sock.settimeout(quiet_s)
        try:
            first = sock.recv(1, socket.MSG_PEEK)
        except socket.timeout:
            break
        if not first:
            raise ConnectionError("server closed")
        n, r = read_update(sock, end)
        total += n
        rects += r
        if r:
            request(sock, True, width, height)
    return total, rects


def run(kind, args):
    home = tempfile.mkdtemp(prefix="vts-zrlewhole-")
    screen = os.path.join(home, "screen.xrgb")
    shutil.copyfile(os.path.join(args.screens, "desktop.xrgb"), screen)
    port = free_port()
    server = start_server(kind, args.vtswce, screen, port, home)
    try:
        for _ in range(100):
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                time.sleep(0.1)
        sock, width, height = handshake(port, ENCODINGS["zrle"], blocking=True)
        request(sock, False, width, height)
        updates_until_quiet(sock, width, height, 1.0, 30)
        sizes = []
        counts = []
        for i in range(args.changes):
            show(args.screens, "hmi.xrgb" if i % 2 == 0 else "desktop.xrgb", screen)
            request(sock, True, width, height)
            n, r = updates_until_quiet(sock, width, height, 0.5, 30)
            sizes.append(n)
            counts.append(r)
        sock.close()
        return sizes, counts
    finally:
        server.terminate()
        try:
            server.wait(10)
        except Exception:
            server.kill()
            server.wait()
        shutil.rmtree(home, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--vtswce", required=True)
    parser.add_argument("--screens", required=True)
    parser.add_argument("--servers", default="vts,x11vnc")
    parser.add_argument("--changes", type=int, default=20)
    args = parser.parse_args()
    print("| server | changes | bytes per change, median (min / max) | rectangles per change, median |")
    print("|---|---:|---:|---:|")
    medians = {}
    for kind in args.servers.split(","):
        sizes, counts = run(kind, args)
        medians[kind] = statistics.median(sizes)
        print("| %s | %d | %d (%d / %d) | %d |" % (kind, len(sizes), statistics.median(sizes),
                                                  min(sizes), max(sizes),
                                                  statistics.median(counts)))
    if "vts" in medians and "x11vnc" in medians:
        print("\nbytes ratio vts / x11vnc: %.3f" % (medians["vts"] / medians["x11vnc"]))


if __name__ == "__main__":
    main()
