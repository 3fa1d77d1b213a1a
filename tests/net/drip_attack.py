"""Heads or bodies dripped from many loopback addresses at once, as tests/net/drip_attack.hpp does
for the listeners a test program holds, for a listener in another process (or another network
namespace): each of sixty-four addresses over four networks opens its share of connections, sends
the start of a head (or a whole head announcing a body), then a byte every three seconds, and opens
a new connection whenever one is closed, at once or after a pause. Beside it (from another
process), forty fresh addresses, every other one in an attacking network, ask for a page and time
the answer."""
import asyncio
import multiprocessing
import resource
import socket
import time


def spread_addresses(first, count=64, networks=4):
    return [f"127.{first}.{i % networks}.{1 + i // networks}" for i in range(count)]


def fresh_address(first, i):
    return f"127.{first + 1}.{i}.9" if i % 2 else f"127.{first}.{i % 4}.{100 + i}"


def raise_descriptor_limit():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < hard:
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    return resource.getrlimit(resource.RLIMIT_NOFILE)[0]


async def _connect(port, source):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setblocking(False)
    s.bind((source, 0))
    loop = asyncio.get_running_loop()
    await loop.sock_connect(s, ("127.0.0.1", port))
    return s


class DripAttack:
    def __init__(self, port, sources, per_address, start, reopen=0.0, drip=3.0):
        self.port, self.start, self.reopen, self.drip = port, start.encode("latin-1"), reopen, drip
        self.opened = 0
        self.stopped = False
        self.tasks = [asyncio.ensure_future(self._hold(a)) for a in sources for _ in range(per_address)]

    async def _hold(self, source):
        loop = asyncio.get_running_loop()
        while not self.stopped:
            s = None
            try:
                s = await _connect(self.port, source)
                self.opened += 1
                await loop.sock_sendall(s, self.start)
                while not self.stopped:
                    try:
                        data = await asyncio.wait_for(loop.sock_recv(s, 4096), self.drip)
                        if not data:
                            break  # closed (or refused, then closed)
                    except asyncio.TimeoutError:
                        await loop.sock_sendall(s, b"a")
            except (OSError, ConnectionError):
                pass
            finally:
                if s is not None:
                    s.close()
            await asyncio.sleep(self.reopen)

    async def stop(self):
        # A flag as well as the cancel: a wait_for may swallow a cancel that meets its own end.
        self.stopped = True
        for t in self.tasks:
            t.cancel()
        await asyncio.wait(self.tasks, timeout=10)


async def _ask(port, source, request, expect, limit):
    loop = asyncio.get_running_loop()
    s = None
    try:
        s = await asyncio.wait_for(_connect(port, source), limit)
        await loop.sock_sendall(s, request.encode("latin-1"))
        reply = b""
        while len(reply) < len(expect):
            data = await loop.sock_recv(s, 4096)
            if not data:
                break
            reply += data
        return reply.startswith(expect.encode("latin-1"))
    finally:
        if s is not None:
            s.close()


async def _fresh_tries(port, first, head, tries, limit):
    answered, worst = 0, 0.0
    for i in range(tries):
        started = time.monotonic()
        try:
            ok = await asyncio.wait_for(
                _ask(port, fresh_address(first, i), head + "Connection: close\r\n\r\n", "HTTP/1.1 200", limit), limit)
        except (asyncio.TimeoutError, OSError, ConnectionError):
            ok = False
        took = time.monotonic() - started
        answered += ok
        worst = max(worst, took if ok else limit)
        await asyncio.sleep(0.05)
    return answered, worst


def drip_kinds(head, body_head):
    return [("heads reopened at once", head + "X-Pad: ", 0.0),
            ("heads reopened after a second", head + "X-Pad: ", 1.0),
            ("bodies reopened at once", body_head, 0.0),
            ("bodies reopened after a second", body_head, 1.0)]


def _attack_process(port, sources, per_address, start, reopen, ready, stop):
    """The attack in a process of its own: says how many it opened once all are open (or after ten
    seconds), then holds them until told to stop."""
    async def run():
        attack = DripAttack(port, sources, per_address, start, reopen)
        deadline = time.monotonic() + 10
        while attack.opened < len(sources) * per_address and time.monotonic() < deadline:
            await asyncio.sleep(0.05)
        ready.send(attack.opened)
        loop = asyncio.get_running_loop()
        told = loop.create_future()
        loop.add_reader(stop.fileno(), lambda: told.done() or told.set_result(None))
        await told
        await attack.stop()
    asyncio.run(run())


def fresh_addresses_under_drip_attack(what, port, first, per_address, head, start, reopen, tries=40, limit=2.0):
    """The share of `tries` fresh addresses answered within `limit` seconds, printed with the worst wait.
    The attack runs in a process of its own, so that the tries' loop waits on nothing but the
    listener: one loop for both would time its own backlog of the attack's events as well."""
    context = multiprocessing.get_context("fork")
    ready_in, ready_out = context.Pipe(duplex=False)
    stop_in, stop_out = context.Pipe(duplex=False)
    attacker = context.Process(target=_attack_process, daemon=True,
                               args=(port, spread_addresses(first), per_address, start, reopen, ready_out, stop_in))
    attacker.start()
    try:
        if ready_in.poll(30):
            ready_in.recv()
        time.sleep(0.5)
        answered, worst = asyncio.run(_fresh_tries(port, first, head, tries, limit))
    finally:
        stop_out.send(None)
        attacker.join(20)
        if attacker.is_alive():
            attacker.kill()
            attacker.join()
    print(f"{what}: a fresh address answered {answered} of {tries} times within {int(limit * 1000)} ms "
          f"({100 * answered / tries:.0f} %), worst wait {int(worst * 1000)} ms", flush=True)
    return answered / tries
