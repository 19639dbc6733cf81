#!/usr/bin/env python3
"""Resident memory of a vtswce with 1, 16 and 64 viewers on a 1024x768x32 file: screen.

Starts the given vtswce on a free loopback port with a private VTS_HOME, connects the viewers
(32 bits per pixel, depth 24, the chosen encoding), has each one take a whole-screen update and
then a few incremental ones while the screen steps through the captured typing frames, and
reads the server's VmRSS and VmHWM from /proc with all viewers connected and served.
Every wait is bounded; everything stays on the loopback.

  viewer_memory.py --vtswce build/host/vtswce --screens build/host/screens \
      [--servers vts,x11vnc] [--encodings hextile,zrle] [--viewers 1,16,64]

x11vnc (Debian's package, a black box) serves a copy of the same file, mapped.
"""
import argparse
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

from rfb_peer import ENCODINGS, drain, free_port, handshake, request


def status(pid):
    values = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, rest = line.partition(":")
            if key in ("VmRSS", "VmHWM"):
                values[key] = int(rest.split()[0]) / 1024.0
    return values


def start_server(kind, vtswce, screen, port, home):
    if kind == "x11vnc":
        command = ["x11vnc", "-rawfb", "map:%s@1024x768x32" % screen, "-nocursor", "-rfbport",
                   str(port), "-localhost", "-forever", "-shared", "-nopw", "-norc", "-q"]
        env = dict(os.environ)
    else:
        command = [vtswce, "-v", "-m=100"]
        env = dict(os.environ, VTS_PORT=str(port), VTS_HOME=home,
                   VTS_SCREEN="file:%s:1024x768x32" % screen)
    return subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)


def show(screens, name, screen):
    """Rewrites the screen file in place: x11vnc maps it."""
    with open(os.path.join(screens, name), "rb") as f:
        data = f.read()
    with open(screen, "r+b") as f:
        f.write(data)


def measure(args, kind, encoding_name, count):
    home = tempfile.mkdtemp(prefix="vts-viewermem-")
    screen = os.path.join(home, "screen.xrgb")
    shutil.copyfile(os.path.join(args.screens, "typing-0.xrgb"), screen)
    port = free_port()
    server = start_server(kind, args.vtswce, screen, port, home)
    viewers = []
    try:
        for _ in range(100):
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
            show(args.screens, "typing-%d.xrgb" % step, screen)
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
    parser.add_argument("--servers", default="vts")
    parser.add_argument("--encodings", default="hextile,zrle")
    parser.add_argument("--viewers", default="1,16,64")
    args = parser.parse_args()
    # The first viewer also starts the watcher's looks, whose picture is touched only then: what
    # each further viewer adds is measured against the run with one.
    print("| server | encoding | viewers | RSS before viewers MB | RSS served MB | HWM MB | "
          "added per viewer after the first, KB | bytes received |")
    print("|---|---|---:|---:|---:|---:|---:|---:|")
    for kind in args.servers.split(","):
        for encoding_name in args.encodings.split(","):
            one = None
            for count in [int(n) for n in args.viewers.split(",")]:
                idle, served, got = measure(args, kind, encoding_name, count)
                if count == 1:
                    one = served["VmRSS"]
                per = "-"
                if one is not None and count > 1:
                    per = "%.0f" % ((served["VmRSS"] - one) * 1024 / (count - 1))
                print("| %s | %s | %d | %.1f | %.1f | %.1f | %s | %d |" % (
                    kind, encoding_name, count, idle["VmRSS"], served["VmRSS"],
                    served["VmHWM"], per, got))
                sys.stdout.flush()


if __name__ == "__main__":
    main()
