#!/usr/bin/python3
"""A Modbus slave (unit 1) whose every reply misbehaves in its own way, for
the generated tests: TCP on 127.0.0.1 (--mode tcp) or RTU/ASCII on a serial
device (--mode rtu|ascii --device PATH). Prints "READY <port>" once it
serves (0 on a serial line).

The test drives it over stdin, one mix at a time:
  MIX <seed> <ids> <weights...>
starts a mix: a random.Random(seed) chooses each reply's behaviour with the
weights given, in the order of BEHAVIOURS of the mode, and its values; ids
(TCP) is how replies carry the transaction identifier: echo, const, random,
next, own or changing (a choice among those per reply). Answered "MIXED".
  TICK <n>
tells the test's clock: "slow" replies due by then go out, then "DONE".

Every value is drawn afresh for each reply. For every frame sent whole it
prints, before its last byte goes out, "SENT <function> <start> <value>..."
(one value per register or bit asked for); frames cut short, with a bad
checksum or for another address print nothing. After each request it prints
"DONE <requests> <bytes>": the requests received in the mix so far and the
bytes sent, once everything it does for that request is done. Nothing is
ever sent but in answer to a request, so a test that waits for DONE knows
the slave is quiet."""
import argparse
import os
import random
import select
import socket
import struct
import sys
import termios
import time
import tty

BEHAVIOURS = {
    # whole: at once; split: in pieces a moment apart; late: held until the
    # next request comes; frag: some bytes now, the rest with the next
    # request; cut: some bytes, never the rest; drop: no answer; exc: an
    # exception reply.
    # slow: sent SLOW_TICKS ticks of the test's clock after its request
    # (resends answered too), whatever comes meanwhile.
    "tcp": ["whole", "split", "late", "frag", "cut", "drop", "exc", "slow"],
    # late: the answer to a request goes out once it has been sent again
    # (the repeat is not answered); garbage: noise before the frame; trail:
    # noise after it; badsum: a wrong checksum; addr: another slave address.
    "rtu": ["whole", "split", "late", "cut", "drop", "exc", "garbage", "trail", "badsum", "addr"],
}
BEHAVIOURS["ascii"] = BEHAVIOURS["rtu"]
SLOW_TICKS = 7  # a resend goes out 4 ticks after its request


def crc16(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def lrc(data):
    return (-sum(data)) & 0xFF


class Slave:
    def __init__(self, mode):
        self.mode = mode
        self.rng = random.Random(0)
        self.ids = "echo"
        self.weights = [1] + [0] * (len(BEHAVIOURS[mode]) - 1)
        self.requests = 0
        self.sent = 0
        self.own = 0x5000
        self.const = 0x2A2A
        self.held = []  # bytes to send when the next request comes
        self.late = None  # serial: (request, reply bytes, values line)
        self.repeated = None  # serial: the request answered late
        self.out = None  # writes bytes to the master
        self.tick = 0  # the test's clock, told by "TICK <n>"
        self.slow = []  # (due tick, reply bytes, values line)

    def mix(self, seed, ids, weights):
        self.rng = random.Random(seed)
        self.ids = ids
        # Behaviours the test does not weigh are never chosen.
        self.weights = weights + [0] * (len(BEHAVIOURS[self.mode]) - len(weights))
        self.slow = []
        self.requests = 0
        self.sent = 0
        self.own = self.rng.randrange(0x10000)
        self.const = self.rng.randrange(0x10000)
        self.held = []
        self.late = None
        self.repeated = None

    def write(self, data):
        if data:
            try:
                self.out(data)
            except OSError:
                return  # the master has gone; its next connection starts afresh
            self.sent += len(data)

    def pdu(self, request):
        """The reply PDU to a request PDU and its values line; None: none."""
        unit, function = request[0], request[1]
        start, word = struct.unpack(">HH", request[2:6])
        if function in (1, 2):
            bits = [self.rng.randrange(2) for _ in range(word)]
            data = bytes(sum(bits[b * 8 + k] << k for k in range(8) if b * 8 + k < word)
                         for b in range((word + 7) // 8))
            return bytes([unit, function, len(data)]) + data, bits
        if function in (3, 4):
            values = [self.rng.randrange(0x10000) for _ in range(word)]
            return bytes([unit, function, 2 * word]) + b"".join(struct.pack(">H", v) for v in values), values
        if function == 5:
            return bytes(request[:6]), [1 if word == 0xFF00 else 0]
        if function == 6:
            return bytes(request[:6]), [word]
        return bytes([unit, function | 0x80, 1]), None

    def frame(self, transaction, pdu):
        if self.mode == "tcp":
            ids = self.ids
            if ids == "changing":
                ids = self.rng.choice(["echo", "random", "next", "echo"])
            if ids == "const":
                transaction = self.const
            elif ids == "random":
                transaction = self.rng.randrange(0x10000)
            elif ids == "next":
                transaction = (transaction + 1) & 0xFFFF
            elif ids == "own":
                transaction = self.own
                self.own = (self.own + 1) & 0xFFFF
            return struct.pack(">HHH", transaction, 0, len(pdu)) + pdu
        if self.mode == "rtu":
            crc = crc16(pdu)
            return pdu + bytes([crc & 0xFF, crc >> 8])
        return b":" + (pdu + bytes([lrc(pdu)])).hex().upper().encode() + b"\r\n"

    def noise(self):
        n = self.rng.randint(1, 7)
        if self.mode == "ascii":
            return bytes(self.rng.choice(b"0123456789ABCDEF:\r\nxZ") for _ in range(n))
        return bytes(self.rng.randrange(256) for _ in range(n))

    @staticmethod
    def values_line(request, values):
        start = struct.unpack(">H", request[2:4])[0]
        return "SENT %d %d %s" % (request[1], start, " ".join(str(v) for v in values))

    def whole(self, data, line):
        if line:
            print(line, flush=True)
        self.write(data)

    def split(self, data, line):
        cuts = sorted(self.rng.sample(range(1, len(data)), min(len(data) - 1, self.rng.randint(1, 3))))
        pieces = [data[a:b] for a, b in zip([0] + cuts, cuts + [len(data)])]
        for piece in pieces[:-1]:
            self.write(piece)
            time.sleep(self.rng.choice([0.0005, 0.002, 0.005]))
        self.whole(pieces[-1], line)

    def clock(self, tick):
        self.tick = tick
        due = [entry for entry in self.slow if entry[0] <= tick]
        self.slow = [entry for entry in self.slow if entry[0] > tick]
        for _, data, line in due:
            self.whole(data, line)
        print("DONE", self.requests, self.sent, flush=True)

    def request(self, transaction, request):
        self.requests += 1
        for data, line in self.held:
            self.whole(data, line)
        self.held = []
        if self.late is not None:
            held, data, line = self.late
            self.late = None
            self.whole(data, line)
            self.repeated = held
        if self.repeated == request:
            # Repeats of the request answered late get no answer of their
            # own: a serial slave answers a request once.
            print("DONE", self.requests, self.sent, flush=True)
            return
        self.repeated = None
        reply, values = self.pdu(request)
        line = self.values_line(request, values) if values is not None else None
        behaviour = self.rng.choices(BEHAVIOURS[self.mode], self.weights)[0]
        if behaviour == "exc":
            reply = bytes([request[0], request[1] | 0x80, self.rng.choice([2, 4, 5, 6])])
            line = None
        if behaviour == "addr":
            reply = bytes([(request[0] + 1) & 0xFF]) + reply[1:]
            line = None
        data = self.frame(transaction, reply)
        if behaviour == "badsum":
            data = bytearray(data)
            at = len(data) - (3 if self.mode == "ascii" else 1)
            data[at] = (data[at] + 1) & 0xFF if self.mode == "rtu" else ord("0" if data[at] != ord("0") else "1")
            data = bytes(data)
            line = None
        if behaviour in ("whole", "exc", "addr", "badsum"):
            self.whole(data, line)
        elif behaviour == "split":
            self.split(data, line)
        elif behaviour == "late":
            if self.mode == "tcp":
                self.held.append((data, line))
            else:
                self.late = (request, data, line)
        elif behaviour == "slow":
            self.slow.append((self.tick + SLOW_TICKS, data, line))
        elif behaviour == "frag":
            k = self.rng.randint(1, len(data) - 1)
            self.write(data[:k])
            self.held.append((data[k:], line))
        elif behaviour == "cut":
            # An ASCII frame is whole at its CR: the cut comes before it.
            self.write(data[:self.rng.randint(1, len(data) - (3 if self.mode == "ascii" else 1))])
        elif behaviour == "garbage":
            self.write(self.noise())
            self.whole(data, line)
        elif behaviour == "trail":
            self.whole(data, line)
            self.write(self.noise())
        print("DONE", self.requests, self.sent, flush=True)


def requests_in(mode, pending):
    """Whole requests at the start of pending: [(transaction, pdu)], rest."""
    found = []
    while True:
        if mode == "tcp":
            if len(pending) < 12:
                break
            transaction = struct.unpack(">H", pending[0:2])[0]
            found.append((transaction, pending[6:12]))
            pending = pending[12:]
        elif mode == "rtu":
            if len(pending) < 8:
                break
            if crc16(pending[:8]) != 0:
                pending = pending[1:]
                continue
            found.append((0, pending[:6]))
            pending = pending[8:]
        else:
            end = pending.find(b"\n")
            if end < 0:
                break
            line, pending = pending[:end + 1], pending[end + 1:]
            start = line.rfind(b":")
            if start >= 0:
                try:
                    raw = bytes.fromhex(line[start + 1:].strip().decode())
                except ValueError:
                    continue
                if len(raw) == 7 and lrc(raw[:6]) == raw[6]:
                    found.append((0, raw[:6]))
    return found, pending


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", choices=["tcp", "rtu", "ascii"], required=True)
    parser.add_argument("--device", default="")
    args = parser.parse_args()
    slave = Slave(args.mode)
    listener = connection = None
    if args.mode == "tcp":
        listener = socket.socket()
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("127.0.0.1", 0))
        listener.listen(8)
        print("READY", listener.getsockname()[1], flush=True)
    else:
        connection = os.open(args.device, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(connection, termios.TCSANOW)

        def serial_write(data):
            while data:
                data = data[os.write(connection, data):]

        slave.out = serial_write
        print("READY 0", flush=True)
    pending = b""
    stdin = sys.stdin.fileno()
    control = b""
    while True:
        watched = [stdin] + [s for s in (listener, connection) if s is not None]
        ready, _, _ = select.select(watched, [], [])
        if stdin in ready:
            chunk = os.read(stdin, 4096)
            if not chunk:
                return
            control += chunk
            while b"\n" in control:
                line, control = control.split(b"\n", 1)
                words = line.decode().split()
                if words and words[0] == "MIX":
                    slave.mix(int(words[1]), words[2], [int(w) for w in words[3:]])
                    pending = b""
                    print("MIXED", flush=True)
                elif words and words[0] == "TICK":
                    slave.clock(int(words[1]))
        if connection is not None and connection in ready:
            try:
                chunk = connection.recv(4096) if args.mode == "tcp" else os.read(connection, 4096)
            except OSError:
                chunk = b""
            if not chunk:
                if args.mode == "tcp":
                    connection.close()
                    connection = None
                    continue
                time.sleep(0.01)
                continue
            pending += chunk
            found, pending = requests_in(args.mode, pending)
            for transaction, request in found:
                try:
                    slave.request(transaction, request)
                except OSError:
                    pass
        if listener is not None and listener in ready:
            fresh, _ = listener.accept()
            fresh.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            if connection is not None:
                connection.close()
            connection = fresh
            slave.out = connection.sendall
            slave.held = []
            slave.slow = []
            pending = b""
            continue


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)
