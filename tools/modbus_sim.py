#!/usr/bin/python3
"""Modbus TCP slave for the demonstration, on 127.0.0.1 (port from the first
argument, 5020 by default), unit 1, addresses from 0.

Slowly changing values, refreshed every second:
  input registers  0 sine, 60 s period, 0..1000
                   1 cosine, 60 s period, 0..1000
                   2 ramp 0..999, one step a second
                   3 "temperature" 200..300, 5 minute period
  holding register 0 ramp 0..99, one step every 10 s
                   1 sine, 2 minute period, 0..100
                   2.. kept as written by the master
  coils            0 on and off every 10 s, 1 every 30 s; 2.. as written
  discrete inputs  0 on and off every 5 s, 1 the opposite of coil 0
Stops on SIGTERM or Ctrl-C."""
import asyncio
import logging
import math
import sys
import time

from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                ModbusSlaveContext)
from pymodbus.server.async_io import ModbusTcpServer
from pymodbus.transaction import ModbusSocketFramer

SIZE = 200


async def update(slave):
    start = time.monotonic()
    while True:
        t = time.monotonic() - start
        slave.setValues(4, 0, [
            int(500 + 500 * math.sin(2 * math.pi * t / 60)),
            int(500 + 500 * math.cos(2 * math.pi * t / 60)),
            int(t) % 1000,
            int(250 + 50 * math.sin(2 * math.pi * t / 300)),
        ])
        slave.setValues(3, 0, [int(t / 10) % 100, int(50 + 50 * math.sin(2 * math.pi * t / 120))])
        slave.setValues(1, 0, [int(t / 10) % 2, int(t / 30) % 2])
        slave.setValues(2, 0, [int(t / 5) % 2, 1 - int(t / 10) % 2])
        await asyncio.sleep(1.0)


async def main(port):
    slave = ModbusSlaveContext(
        di=ModbusSequentialDataBlock(0, [0] * SIZE),
        co=ModbusSequentialDataBlock(0, [0] * SIZE),
        hr=ModbusSequentialDataBlock(0, [0] * SIZE),
        ir=ModbusSequentialDataBlock(0, [0] * SIZE),
        zero_mode=True)
    context = ModbusServerContext(slaves={1: slave}, single=False)
    # A restart within a minute finds the port held in TIME-WAIT by the last
    # run's connections: address reuse lets it bind all the same.
    server = ModbusTcpServer(context, ModbusSocketFramer, address=("127.0.0.1", port), allow_reuse_address=True)
    updater = asyncio.create_task(update(slave))
    print(f"Modbus TCP simulator on 127.0.0.1:{port}", flush=True)
    await server.serve_forever()
    updater.cancel()


if __name__ == "__main__":
    logging.getLogger("pymodbus").setLevel(logging.CRITICAL)  # no noise when stopped
    try:
        asyncio.run(main(int(sys.argv[1]) if len(sys.argv) > 1 else 5020))
    except KeyboardInterrupt:
        pass
