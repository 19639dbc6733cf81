#!/usr/bin/env python3
"""System calls of a vtswce per update while viewers follow typing, as strace records them.

Starts vtswce under strace (sends, writes and waits only) on a 1024x768x32 file screen, connects
the viewers (32 bits, depth 24, ZRLE, so that updates are easy to delimit), each asking again
as soon as an update has arrived, and steps the file through the typing frames at 5 Hz for the
given seconds. Prints the calls of each kind per update received. Bounded; loopback only.

  syscalls_per_update.py --vtswce build/host/vtswce --screens build/host/screens \
      [--viewers 1,16] [--seconds 10]
"""
import argparse
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time

from rfb_peer import ENCODINGS, free_port, handshake, request
from viewer_memory import show
from zrle_whole_screen import read_update

CALLS = "sendto,sendmsg,write,writev,poll,ppoll,select,pselect6"


def children(pid):
    found = []
    for task in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/children" % (pid, task)) as f:
            found += [int(p) for p in f.read().split()]
    return found


def follow(sock, width, height, stop, counts, index):
    request(sock, False, width, height)
    while not stop.is_set():
        try:
            _, rects = read_update(sock, time.monotonic() + 2)
        except (TimeoutError, socket.timeout, OSError, ValueError):
            continue
        if rects:
            counts[index] += 1
            request(sock, True, width, height)


def run(args, count):
    home = tempfile.mkdtemp(prefix="vts-syscalls-")
    screen = os.path.join(home, "screen.xrgb")
    trace = os.path.join(home, "strace.txt")
    shutil.copyfile(os.path.join(args.screens, "typing-0.xrgb"), screen)
    port = free_port()
    env = dict(os.environ, VTS_PORT=str(port), VTS_HOME=home,
               VTS_SCREEN="file:%s:1024x768x32" % screen)
    tracer = subprocess.Popen(["strace", "-f", "-qq", "-o", trace, "-e", "trace=" + CALLS,
                               args.vtswce, "-v", "-m=100"], env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    stop = threading.Event()
    threads = []
    counts = [0] * count
    try:
        for _ in range(100):
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                time.sleep(0.1)
        for i in range(count):
            sock, w, h = handshake(port, ENCODINGS["zrle"], blocking=True)
            t = threading.Thread(target=follow, args=(sock, w, h, stop, counts, i))
            t.start()
            threads.append((t, sock))
        time.sleep(1.0)
        start = list(counts)
        frames = [1, 2, 3, 4, 3, 2, 1, 0]
        end = time.monotonic() + args.seconds
        step = 0
        while time.monotonic() < end:
            show(args.screens, "typing-%d.xrgb" % frames[step % len(frames)], screen)
            step += 1
            time.sleep(0.2)
        time.sleep(0.5)
        updates = sum(counts) - sum(start)
    finally:
        stop.set()
        for t, sock in threads:
            t.join(5)
            sock.close()
        # The server ends on SIGTERM; strace then writes its summary and ends as well.
        for child in children(tracer.pid):
            os.kill(child, signal.SIGTERM)
        try:
            tracer.wait(20)
        except subprocess.TimeoutExpired:
            tracer.kill()
            tracer.wait()
    # One line per call: "PID name(fd, data, length, ...) = result". The watcher wakes a
    # connection with a one-byte send (a datagram waker) or by adding 1 to an eventfd (an
    # eight-byte write of 1); the server sends no such RFB message here.
    calls = {"send": 0, "wake": 0, "wait": 0}
    with open(trace) as f:
        for line in f:
            parts = line.split(None, 1)
            if len(parts) < 2 or "(" not in parts[1]:
                continue
            name = parts[1].split("(", 1)[0]
            if name in ("poll", "ppoll", "select", "pselect6"):
                calls["wait"] += 1
            elif name in ("sendto", "sendmsg", "write", "writev"):
                fields = parts[1].split(", ")
                one = name in ("sendto", "write") and len(fields) > 2 and fields[2] == "1"
                counter = (name == "write" and len(fields) > 2 and
                           fields[1].startswith('"\\1\\0\\0\\0\\0\\0\\0\\0"') and
                           fields[2].split()[0].rstrip(")") == "8")
                calls["wake" if one or counter else "send"] += 1
    shutil.rmtree(home, ignore_errors=True)
    return updates, step, calls


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--vtswce", required=True)
    parser.add_argument("--screens", required=True)
    parser.add_argument("--viewers", default="1,16")
    parser.add_argument("--seconds", type=float, default=10)
    args = parser.parse_args()
    print("| viewers | typing steps | updates | sends per update | wake-ups sent per update | "
          "waits per update |")
    print("|---:|---:|---:|---:|---:|---:|")
    for count in [int(n) for n in args.viewers.split(",")]:
        updates, steps, calls = run(args, count)
        per = max(updates, 1)
        print("| %d | %d | %d | %.2f | %.2f | %.2f |" % (
            count, steps, updates, calls["send"] / per, calls["wake"] / per,
            calls["wait"] / per))


if __name__ == "__main__":
    main()
