"""A Modbus TCP peer that misbehaves on demand, for the link tests: no real
server does these things when asked. Listens on 127.0.0.1 (port given, 0: a
free one), prints "PORT <n>", and answers reads of holding or input
registers with registers of value 7 and writes with their echo, spoilt as
the mode says:

  drip      the right answer, one byte every 0.45 s
  unit      the answer carries the request's unit id + 1
  protocol  the answer carries protocol id 1
  long      the length field claims 4 bytes more than are sent
  short     the length field claims 1 byte fewer than are sent
  trailing  the right answer with two bytes more after it, in one send
  tid       the answer carries another transaction id
  count     the byte count says one register more than it and the request hold
  silent    takes requests and never answers

It serves every connection on a thread of its own and stops when standard
input closes (the test is gone).
"""

import socket
import struct
import sys
import threading
import time


def answer(mode, request):
    tid, _, _, unit = struct.unpack(">HHHB", request[:7])
    pdu = request[7:]
    fc = pdu[0]
    if fc in (3, 4):
        count = struct.unpack(">H", pdu[3:5])[0]
        said = 2 * count + (2 if mode == "count" else 0)
        body = bytes([fc, said]) + b"".join(struct.pack(">H", 7) for _ in range(count))
    else:
        body = pdu[:5]
    length = len(body) + 1
    protocol = 0
    if mode == "unit":
        unit = (unit + 1) % 256
    elif mode == "protocol":
        protocol = 1
    elif mode == "long":
        length += 4
    elif mode == "short":
        length -= 1
    elif mode == "tid":
        tid = (tid + 100) % 65536
    trail = b"\0\0" if mode == "trailing" else b""
    return struct.pack(">HHHB", tid, protocol, length, unit) + body + trail


def receive(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def serve(mode, conn):
    try:
        serve_on(mode, conn)
    except OSError:
        pass  # the client closed the connection


def serve_on(mode, conn):
    with conn:
        while True:
            head = receive(conn, 7)
            if head is None:
                return
            rest = receive(conn, struct.unpack(">H", head[4:6])[0] - 1)
            if rest is None:
                return
            if mode == "silent":
                continue
            out = answer(mode, head + rest)
            if mode == "drip":
                for b in out:
                    conn.sendall(bytes([b]))
                    time.sleep(0.45)
            else:
                conn.sendall(out)


def main():
    mode = sys.argv[1]
    port = int(sys.argv[2]) if len(sys.argv) > 2 else 0
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(16)
    sys.stdout.write(f"PORT {listener.getsockname()[1]}\n")
    sys.stdout.flush()

    def accept():
        while True:
            conn, _ = listener.accept()
            threading.Thread(target=serve, args=(mode, conn), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    sys.stdin.read()


if __name__ == "__main__":
    main()
