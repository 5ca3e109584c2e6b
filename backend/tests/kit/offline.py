"""No test reaches beyond this machine.

The backend must never download anything while it runs, and neither may its tests:
a data set that quietly fetched itself would pass here and fail for a user without a
connection. While the guard is on, connecting to any address other than the loopback
interface, and looking up any name other than the machine's own, raises
`NetworkRefused` before a packet leaves.
"""

from __future__ import annotations

import contextlib
import ipaddress
import socket
from typing import Any, Iterator

LOCAL_NAMES = frozenset({"localhost", "localhost.localdomain", "ip6-localhost", "ip6-loopback"})


class NetworkRefused(ConnectionRefusedError):
    """Raised instead of a connection or lookup that would leave this machine."""


def _is_local_host(host: Any) -> bool:
    if host is None:
        return True
    if isinstance(host, bytes):
        host = host.decode("ascii", "replace")
    name = str(host).strip("[]").split("%", 1)[0].lower()
    if name in LOCAL_NAMES or name == "":
        return True
    try:
        return ipaddress.ip_address(name).is_loopback
    except ValueError:
        return False


def _is_local_address(family: int, address: Any) -> bool:
    if family not in (socket.AF_INET, socket.AF_INET6):
        # Unix sockets and the like stay on this machine by nature.
        return True
    host = address[0] if isinstance(address, tuple) else address
    return _is_local_host(host)


@contextlib.contextmanager
def offline() -> Iterator[None]:
    """Refuses outside connections and lookups for the duration of the block."""
    real_connect = socket.socket.connect
    real_connect_ex = socket.socket.connect_ex
    real_getaddrinfo = socket.getaddrinfo

    def connect(sock: socket.socket, address: Any) -> None:
        if not _is_local_address(sock.family, address):
            raise NetworkRefused(f"tests never connect beyond this machine: {address!r}")
        return real_connect(sock, address)

    def connect_ex(sock: socket.socket, address: Any) -> int:
        if not _is_local_address(sock.family, address):
            raise NetworkRefused(f"tests never connect beyond this machine: {address!r}")
        return real_connect_ex(sock, address)

    def getaddrinfo(host: Any, *args: Any, **kwargs: Any) -> Any:
        if not _is_local_host(host):
            raise NetworkRefused(f"tests never look up names beyond this machine: {host!r}")
        return real_getaddrinfo(host, *args, **kwargs)

    socket.socket.connect = connect  # type: ignore[method-assign]
    socket.socket.connect_ex = connect_ex  # type: ignore[method-assign]
    socket.getaddrinfo = getaddrinfo
    try:
        yield
    finally:
        socket.socket.connect = real_connect  # type: ignore[method-assign]
        socket.socket.connect_ex = real_connect_ex  # type: ignore[method-assign]
        socket.getaddrinfo = real_getaddrinfo
