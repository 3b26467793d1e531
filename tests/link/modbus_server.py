"""A Modbus TCP or RTU server for the link tests, made with pymodbus.

  modbus_server.py PORT             Modbus TCP on 127.0.0.1:PORT (0: a free one)
  modbus_server.py serial DEVICE    Modbus RTU on the serial line DEVICE, 19200 8N1

Serves unit 1 with 1000 holding and input registers and 4000 coils and
discrete inputs from address 0; beyond them the server answers "illegal data
address". Prints "PORT <n>" once it listens (TCP) or "SERIAL" once the line
is open, then takes commands on standard input, one a line, and answers each
with one line:

  set SPACE ADDRESS V...   stores values (SPACE: hr, ir, co, di)  -> ok
  get SPACE ADDRESS COUNT  the values                             -> V ...
  requests                 requests answered since the last reset -> FC:ADDRESS:COUNT ...
  reset                    forgets the requests                   -> ok
  mute 1|0                 1: take requests but never answer      -> ok
  clamp ADDRESS COUNT MAX  writes of holding registers from ADDRESS on (COUNT
                           of them) keep at most MAX (signed 16 bit), as a
                           controller that limits a setpoint does; COUNT 0
                           ends it                                -> ok
  stall MS                 each write of holding registers goes unanswered,
                           and lands MS milliseconds later; 0 ends it -> ok
  hole SPACE ADDRESS       a request that covers ADDRESS is refused
                           with "illegal data address", as by a
                           controller that has nothing there       -> ok
"""

import asyncio
import logging
import sys
import threading

from pymodbus.datastore import (
    ModbusSequentialDataBlock,
    ModbusServerContext,
    ModbusSlaveContext,
)
from pymodbus.server.async_io import (
    ModbusConnectedRequestHandler,
    ModbusSerialServer,
    ModbusSingleRequestHandler,
    ModbusTcpServer,
)
from pymodbus.transaction import ModbusRtuFramer

SPACES = {"co": 1, "di": 2, "hr": 3, "ir": 4}

state = {"muted": False, "requests": [], "clamp": None, "stall": 0, "context": None}
lock = threading.Lock()


class Counting:
    def execute(self, request, *addr):
        with lock:
            count = getattr(request, "count", None)
            if count is None:
                count = len(getattr(request, "values", None) or [0])
            state["requests"].append(
                f"{request.function_code}:{getattr(request, 'address', 0)}:{count}"
            )
            muted = state["muted"]
            clamp = state["clamp"]
            stall = state["stall"]
        if request.function_code in (6, 16):
            single = request.function_code == 6
            values = [request.value] if single else list(request.values)
            if clamp is not None:
                values = clamped(clamp, request.address, values)
                if single:
                    request.value = values[0]
                else:
                    request.values = values
            if stall > 0:
                # The controller stalls: no answer; the write lands later.
                threading.Timer(stall / 1000, land, (request.address, values)).start()
                return
        if not muted:
            super().execute(request, *addr)


def clamped(clamp, address, values):
    start, count, most = clamp
    out = []
    for i, v in enumerate(values):
        if start <= address + i < start + count:
            signed = v - 65536 if v >= 32768 else v
            v = min(signed, most) & 0xFFFF
        out.append(v)
    return out


def land(address, values):
    with lock:
        state["context"][1].setValues(3, address, values)


class HoledBlock(ModbusSequentialDataBlock):
    """A sequential block with addresses that hold nothing."""

    def __init__(self, address, values):
        super().__init__(address, values)
        self.holes = set()

    def validate(self, address, count=1):
        with lock:
            holed = any(address <= h < address + count for h in self.holes)
        return not holed and super().validate(address, count)


class CountingHandler(Counting, ModbusConnectedRequestHandler):
    pass


class CountingSerialHandler(Counting, ModbusSingleRequestHandler):
    pass


def make_context():
    slave = ModbusSlaveContext(
        co=HoledBlock(0, [False] * 4000),
        di=HoledBlock(0, [False] * 4000),
        hr=HoledBlock(0, [0] * 1000),
        ir=HoledBlock(0, [0] * 1000),
        zero_mode=True,
    )
    return ModbusServerContext(slaves={1: slave}, single=False)


def command(context, line):
    words = line.split()
    if not words:
        return "?"
    slave = context[1]
    if words[0] == "set":
        values = [int(v) for v in words[3:]]
        with lock:
            slave.setValues(SPACES[words[1]], int(words[2]), values)
        return "ok"
    if words[0] == "get":
        with lock:
            values = slave.getValues(SPACES[words[1]], int(words[2]), int(words[3]))
        return " ".join(str(int(v)) for v in values)
    if words[0] == "requests":
        with lock:
            return " ".join(state["requests"])
    if words[0] == "reset":
        with lock:
            state["requests"] = []
        return "ok"
    if words[0] == "clamp":
        with lock:
            count = int(words[2])
            state["clamp"] = (int(words[1]), count, int(words[3])) if count > 0 else None
        return "ok"
    if words[0] == "stall":
        with lock:
            state["stall"] = int(words[1])
        return "ok"
    if words[0] == "hole":
        with lock:
            slave.store[{"co": "c", "di": "d", "hr": "h", "ir": "i"}[words[1]]].holes.add(
                int(words[2])
            )
        return "ok"
    if words[0] == "mute":
        with lock:
            state["muted"] = words[1] == "1"
        return "ok"
    return "?"


def commands(loop, context):
    for line in sys.stdin:
        answer = command(context, line)
        sys.stdout.write(answer + "\n")
        sys.stdout.flush()
    # Standard input closed: the test is gone.
    loop.call_soon_threadsafe(loop.stop)


async def main():
    # Exception responses are what some tests ask for, not news.
    logging.getLogger("pymodbus").setLevel(logging.CRITICAL)
    context = make_context()
    state["context"] = context
    if len(sys.argv) > 2 and sys.argv[1] == "serial":
        server = ModbusSerialServer(
            context,
            framer=ModbusRtuFramer,
            port=sys.argv[2],
            baudrate=19200,
            parity="N",
            stopbits=1,
            bytesize=8,
            handler=CountingSerialHandler,
        )
        await server.start()
        sys.stdout.write("SERIAL\n")
        sys.stdout.flush()
        threading.Thread(
            target=commands, args=(asyncio.get_running_loop(), context), daemon=True
        ).start()
        await server.serve_forever()
        return
    port = int(sys.argv[1]) if len(sys.argv) > 1 else 0
    server = ModbusTcpServer(
        context,
        address=("127.0.0.1", port),
        handler=CountingHandler,
        allow_reuse_address=True,
    )
    task = asyncio.ensure_future(server.serve_forever())
    await server.serving
    sys.stdout.write(f"PORT {server.server.sockets[0].getsockname()[1]}\n")
    sys.stdout.flush()
    threading.Thread(
        target=commands, args=(asyncio.get_running_loop(), context), daemon=True
    ).start()
    await task


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except RuntimeError:
        pass
