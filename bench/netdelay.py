#!/usr/bin/python3
"""A TCP proxy that makes a loopback server cost what a server across a link costs.

Every chunk read on either side is held for half the round trip before it is
written on to the other side, in the order it came, so a TLS handshake and each
request pay their round trips. The kernel answers a connection's SYN at once on
loopback, so the connection's own round trip is added too: nothing the client
sends reaches the server before a whole round trip after the connection was
accepted (plus the half of the way there). This kernel has no `netem`; this is
the userspace stand-in. Bandwidth is not limited.

    bench/netdelay.py --listen 47530 --to 47531 --rtt-ms 50

The start-up benchmarks import `DelayProxy` and run it on a thread of their own.
"""

from __future__ import annotations

import argparse
import asyncio
import threading
import time

CHUNK = 64 * 1024


class DelayProxy:
    """127.0.0.1:`listen` -> 127.0.0.1:`to`, each direction held rtt_ms / 2."""

    def __init__(self, listen: int, to: int, rtt_ms: float):
        self.listen = listen
        self.to = to
        self.rtt = rtt_ms / 1000
        self.accepted: list[float] = []  # time.time() of each accepted connection
        self._loop: asyncio.AbstractEventLoop | None = None
        self._server: asyncio.base_events.Server | None = None
        self._thread: threading.Thread | None = None
        self._ready = threading.Event()

    async def _pump(self, reader: asyncio.StreamReader, writer: asyncio.StreamWriter,
                    not_before: float) -> None:
        """Copies reader to writer, each chunk written rtt/2 after it was read and
        none before `not_before` (the loop's clock)."""
        loop = asyncio.get_running_loop()
        queue: asyncio.Queue[tuple[float, bytes]] = asyncio.Queue()

        async def deliver() -> None:
            while True:
                due, data = await queue.get()
                delay = due - loop.time()
                if delay > 0:
                    await asyncio.sleep(delay)
                if not data:
                    break
                writer.write(data)
                await writer.drain()

        delivery = asyncio.create_task(deliver())
        try:
            while True:
                data = await reader.read(CHUNK)
                queue.put_nowait((max(loop.time() + self.rtt / 2, not_before), data))
                if not data:
                    break
            await delivery
            if writer.can_write_eof():
                writer.write_eof()
        except (ConnectionError, OSError):
            delivery.cancel()
        finally:
            if not delivery.done():
                delivery.cancel()

    async def _serve(self, client_reader: asyncio.StreamReader,
                     client_writer: asyncio.StreamWriter) -> None:
        self.accepted.append(time.time())
        loop = asyncio.get_running_loop()
        try:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1", self.to)
        except OSError:
            client_writer.close()
            return
        # The connection's round trip: the client's first bytes leave only once
        # a real link would have completed the handshake.
        first_send = loop.time() + self.rtt + self.rtt / 2
        try:
            await asyncio.gather(self._pump(client_reader, server_writer, first_send),
                                 self._pump(server_reader, client_writer, 0),
                                 return_exceptions=True)
        finally:
            for writer in (client_writer, server_writer):
                writer.close()

    async def _start(self) -> None:
        self._server = await asyncio.start_server(self._serve, "127.0.0.1", self.listen,
                                                  reuse_address=True)
        self._ready.set()
        async with self._server:
            await self._server.serve_forever()

    def _run(self) -> None:
        self._loop = asyncio.new_event_loop()
        asyncio.set_event_loop(self._loop)
        try:
            self._loop.run_until_complete(self._start())
        except asyncio.CancelledError:
            pass
        finally:
            # Connections still open end with the proxy.
            pending = asyncio.all_tasks(self._loop)
            for task in pending:
                task.cancel()
            if pending:
                self._loop.run_until_complete(asyncio.gather(*pending, return_exceptions=True))
            self._loop.close()

    def __enter__(self) -> "DelayProxy":
        self._thread = threading.Thread(target=self._run, name="netdelay", daemon=True)
        self._thread.start()
        if not self._ready.wait(10):
            raise RuntimeError(f"the delaying proxy could not listen on {self.listen}")
        return self

    def __exit__(self, *exc: object) -> None:
        if self._loop is not None and self._server is not None:
            self._loop.call_soon_threadsafe(self._server.close)
        if self._thread is not None:
            self._thread.join(10)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--listen", type=int, required=True)
    parser.add_argument("--to", type=int, required=True)
    parser.add_argument("--rtt-ms", type=float, required=True)
    args = parser.parse_args()
    with DelayProxy(args.listen, args.to, args.rtt_ms):
        print(f"127.0.0.1:{args.listen} -> 127.0.0.1:{args.to}, round trip {args.rtt_ms} ms",
              flush=True)
        try:
            threading.Event().wait()
        except KeyboardInterrupt:
            pass


if __name__ == "__main__":
    main()
