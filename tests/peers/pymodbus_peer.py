#!/usr/bin/python3
"""Modbus slave for the tests: TCP on 127.0.0.1 or RTU/ASCII on a serial
device, one data set per unit id. Prints "READY <port>" once it serves.

Values (addresses from 0): holding register i = unit * 1000 + i, input
register i = unit * 1000 + 500 + i, coil i = (i % 3 == 0), discrete input
i = (i % 2 == 1); 300 of each, so address 300 and above is an exception."""
import argparse
import asyncio
import socket
import sys

from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                ModbusSlaveContext)
from pymodbus.server.async_io import ModbusSerialServer, ModbusTcpServer
from pymodbus.transaction import (ModbusAsciiFramer, ModbusRtuFramer,
                                  ModbusSocketFramer)

SIZE = 300


def slave(unit):
    return ModbusSlaveContext(
        di=ModbusSequentialDataBlock(0, [1 if i % 2 == 1 else 0 for i in range(SIZE)]),
        co=ModbusSequentialDataBlock(0, [1 if i % 3 == 0 else 0 for i in range(SIZE)]),
        hr=ModbusSequentialDataBlock(0, [unit * 1000 + i for i in range(SIZE)]),
        ir=ModbusSequentialDataBlock(0, [unit * 1000 + 500 + i for i in range(SIZE)]),
        zero_mode=True)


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
    args = parser.parse_args()
    units = [int(u) for u in args.units.split(",")]
    context = ModbusServerContext(slaves={u: slave(u) for u in units}, single=False)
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
