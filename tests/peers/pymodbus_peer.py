#!/usr/bin/python3
"""Modbus slave for the tests: TCP on 127.0.0.1 or RTU/ASCII on a serial
device, one data set per unit id. Prints "READY <port>" once it serves.

Values (addresses from 0): holding register i = unit * 1000 + i, input
register i = unit * 1000 + 500 + i, coil i = (i % 3 == 0), discrete input
i = (i % 2 == 1); 300 of each, so address 300 and above is an exception.

With --control, lines on stdin reach the data set while it serves:
"set <table> <unit> <address> <value>" stores a value and "get <table>
<unit> <address>" prints "<table> <unit> <address> <value>"; "writes <table>
<unit> <address>" prints "writes <table> <unit> <address> <count>", the
number of times a master wrote that address, and "reads ..." likewise the
number of times it was read (a write's echo included); table is one of co,
di, hr, ir. Each line is answered (or "error ...") on stdout."""
import argparse
import asyncio
import socket
import sys
import threading

from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                ModbusSlaveContext)
from pymodbus.server.async_io import ModbusSerialServer, ModbusTcpServer
from pymodbus.transaction import (ModbusAsciiFramer, ModbusRtuFramer,
                                  ModbusSocketFramer)

SIZE = 300


class CountingBlock(ModbusSequentialDataBlock):
    """Counts the writes and reads per address (with --control); the control
    lines' own are taken off."""

    def __init__(self, address, values):
        super().__init__(address, values)
        self.writes = [0] * len(values)
        self.reads = [0] * len(values)

    def getValues(self, address, count=1):
        for i in range(address - self.address, address - self.address + count):
            if 0 <= i < len(self.reads):
                self.reads[i] += 1
        return super().getValues(address, count)

    def setValues(self, address, values):
        n = len(values) if isinstance(values, list) else 1
        for i in range(address - self.address, address - self.address + n):
            if 0 <= i < len(self.writes):
                self.writes[i] += 1
        super().setValues(address, values)


def slave(unit, counting):
    block = CountingBlock if counting else ModbusSequentialDataBlock
    return ModbusSlaveContext(
        di=block(0, [1 if i % 2 == 1 else 0 for i in range(SIZE)]),
        co=block(0, [1 if i % 3 == 0 else 0 for i in range(SIZE)]),
        hr=block(0, [unit * 1000 + i for i in range(SIZE)]),
        ir=block(0, [unit * 1000 + 500 + i for i in range(SIZE)]),
        zero_mode=True)


TABLES = {"co": 1, "di": 2, "hr": 3, "ir": 4}


def control(context):
    """Serves the --control lines of stdin until it ends."""
    for line in sys.stdin:
        words = line.split()
        try:
            verb, table, unit, address = words[0], words[1], int(words[2]), int(words[3])
            store = context[unit]
            if verb == "set":
                store.setValues(TABLES[table], address, [int(words[4])])
                store.store[table[0]].writes[address] -= 1
                print("ok", flush=True)
            elif verb in ("writes", "reads"):
                counts = getattr(store.store[table[0]], verb)
                print(verb, table, unit, address, counts[address], flush=True)
            elif verb == "get":
                value = store.getValues(TABLES[table], address, 1)[0]
                store.store[table[0]].reads[address] -= 1
                print(table, unit, address, int(value), flush=True)
            else:
                raise ValueError(verb)
        except Exception as e:  # noqa: BLE001 - the test reads the reason
            print("error", repr(e), flush=True)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", choices=["tcp", "rtu", "ascii"], required=True)
    parser.add_argument("--device", default="")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--units", default="1")
    parser.add_argument("--control", action="store_true")
    args = parser.parse_args()
    units = [int(u) for u in args.units.split(",")]
    context = ModbusServerContext(slaves={u: slave(u, args.control) for u in units}, single=False)
    if args.control:
        threading.Thread(target=control, args=(context,), daemon=True).start()
    if args.mode == "tcp":
        port = args.port or free_port()
        server = ModbusTcpServer(context, ModbusSocketFramer, address=("127.0.0.1", port))
        task = asyncio.create_task(server.serve_forever())
        while server.server is None:
            await asyncio.sleep(0.01)
        print("READY", port, flush=True)
        await task
    else:
        framer = ModbusRtuFramer if args.mode == "rtu" else ModbusAsciiFramer
        server = ModbusSerialServer(context, framer, port=args.device, baudrate=38400,
                                    bytesize=8, parity="N", stopbits=1, timeout=0.05)
        await server.start()
        print("READY 0", flush=True)
        await server.serve_forever()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
