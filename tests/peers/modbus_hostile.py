#!/usr/bin/python3
"""A misbehaving Modbus TCP slave for the tests, on 127.0.0.1: unit 1, any
number of connections one after another or at once. Prints "READY <port>"
once it listens, then "ANSWER <requests> <bytes>" after each answer (the
requests it has answered and the bytes it has sent so far, over every
connection), so that a test can wait for the answer itself.

Values (addresses from 0 to 299): holding register i = 10000 + i, input
register i = 20000 + i, coil i = (i % 3 == 0), status input i = (i % 2 == 1).
Function codes 1 to 6; an address beyond them gets exception 2.

--cut N   the first N replies to reads are cut short: only their first 9
          bytes (header, unit, function, byte count) are sent, the rest never.
--ids M   the transaction identifier of every reply: "echo" (the request's,
          the default), "next" (the request's + 1) or "own" (a count of the
          slave's own, from 0x5000)."""
import argparse
import socket
import struct
import sys
import threading

SIZE = 300
lock = threading.Lock()
state = {"answered": 0, "bytes": 0, "cut": 0, "own": 0x5000}


def value(function, address):
    if function == 1:
        return 1 if address % 3 == 0 else 0
    if function == 2:
        return 1 if address % 2 == 1 else 0
    if function == 3:
        return 10000 + address
    return 20000 + address


def pdu_reply(pdu):
    function = pdu[1]
    start, word = struct.unpack(">HH", pdu[2:6])
    if function in (1, 2, 3, 4):
        if word < 1 or start + word > SIZE:
            return bytes([pdu[0], function | 0x80, 2])
        if function in (3, 4):
            data = b"".join(struct.pack(">H", value(function, start + i)) for i in range(word))
        else:
            bits = [value(function, start + i) for i in range(word)]
            data = bytes(sum(bits[b * 8 + k] << k for k in range(8) if b * 8 + k < word)
                         for b in range((word + 7) // 8))
        return bytes([pdu[0], function, len(data)]) + data
    if function in (5, 6):
        if start >= SIZE:
            return bytes([pdu[0], function | 0x80, 2])
        return bytes(pdu[:6])
    return bytes([pdu[0], function | 0x80, 1])


def answer(request, ids, cut):
    transaction = struct.unpack(">H", request[0:2])[0]
    pdu = request[6:]
    reply = pdu_reply(pdu)
    with lock:
        if ids == "next":
            transaction = (transaction + 1) & 0xFFFF
        elif ids == "own":
            transaction = state["own"]
            state["own"] = (state["own"] + 1) & 0xFFFF
        frame = struct.pack(">HHH", transaction, 0, len(reply)) + reply
        if pdu[1] in (1, 2, 3, 4) and not reply[1] & 0x80 and state["cut"] < cut:
            state["cut"] += 1
            frame = frame[:9]
    return frame


def serve(connection, ids, cut):
    pending = b""
    with connection:
        while True:
            try:
                chunk = connection.recv(4096)
            except OSError:
                return
            if not chunk:
                return
            pending += chunk
            while len(pending) >= 6:
                length = struct.unpack(">H", pending[4:6])[0]
                if len(pending) < 6 + length:
                    break
                request, pending = pending[:6 + length], pending[6 + length:]
                if length < 6:
                    continue
                frame = answer(request, ids, cut)
                try:
                    connection.sendall(frame)
                except OSError:
                    return
                with lock:
                    state["answered"] += 1
                    state["bytes"] += len(frame)
                    print("ANSWER", state["answered"], state["bytes"], flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cut", type=int, default=0)
    parser.add_argument("--ids", choices=["echo", "next", "own"], default="echo")
    args = parser.parse_args()
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print("READY", listener.getsockname()[1], flush=True)
    while True:
        connection, _ = listener.accept()
        connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        threading.Thread(target=serve, args=(connection, args.ids, args.cut), daemon=True).start()


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)
