#pragma once
// Small TCP probes on the IPv4 loopback address.

#include "core/result.h"

#include <chrono>
#include <cstdint>

namespace orven::os {

// Connects to 127.0.0.1:port and closes again. Fails with the system's error,
// or with ETIMEDOUT when the time-out passes first.
Unit connect_loopback(std::uint16_t port, std::chrono::milliseconds timeout);

// Whether a listener could be bound on 127.0.0.1:port right now. Connections
// lingering in TIME_WAIT do not count as taken.
bool loopback_port_free(std::uint16_t port);

} // namespace orven::os
