"""A Modbus RTU peer that misbehaves on demand, for the link tests: no real
server does these things when asked. Opens the serial line given (raw),
prints "SERIAL", and answers reads of holding or input registers with
registers of value 7 and writes of registers with their echo, spoilt as the
mode says:

  drip      the right answer, one byte every 0.45 s
  unit      the answer carries the request's unit id + 1
  function  the answer carries another function code
  count     the byte count says one register more than the request asks
            (and the registers and the CRC follow it)
  crc       the right answer with its CRC spoilt
  trailing  the right answer with two bytes more after it, in one write
  silent    takes requests and never answers

It stops when standard input closes (the test is gone).
"""

import os
import select
import struct
import sys
import threading
import time
import tty


def crc(data):
    value = 0xFFFF
    for b in data:
        value ^= b
        for _ in range(8):
            value = (value >> 1) ^ 0xA001 if value & 1 else value >> 1
    return struct.pack("<H", value)


def answer(mode, request):
    unit, fc = request[0], request[1]
    if fc in (3, 4):
        count = struct.unpack(">H", request[4:6])[0]
        if mode == "count":
            count += 1
        body = bytes([fc, 2 * count]) + b"".join(struct.pack(">H", 7) for _ in range(count))
    else:
        body = request[1:6]
    if mode == "unit":
        unit = (unit + 1) % 256
    elif mode == "function":
        body = bytes([fc ^ 0x40]) + body[1:]
    frame = bytes([unit]) + body
    check = crc(frame)
    if mode == "crc":
        check = bytes([check[0] ^ 0xFF, check[1]])
    trail = b"\0\0" if mode == "trailing" else b""
    return frame + check + trail


def read(fd, n):
    data = b""
    while len(data) < n:
        select.select([fd], [], [])
        data += os.read(fd, n - len(data))
    return data


def serve(mode, fd):
    while True:
        head = read(fd, 7)
        fc = head[1]
        if fc in (15, 16):
            rest = read(fd, head[6] + 2)
        else:
            rest = read(fd, 1)
        if mode == "silent":
            continue
        out = answer(mode, head + rest)
        if mode == "drip":
            for b in out:
                os.write(fd, bytes([b]))
                time.sleep(0.45)
        else:
            os.write(fd, out)


def main():
    mode = sys.argv[1]
    fd = os.open(sys.argv[2], os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd)
    sys.stdout.write("SERIAL\n")
    sys.stdout.flush()
    threading.Thread(target=serve, args=(mode, fd), daemon=True).start()
    sys.stdin.read()


if __name__ == "__main__":
    main()
