// http: how many client connections the process's descriptors allow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace http {

// Descriptors kept free beyond those of the connections: the log file while it rotates,
// the lookup of the HRSProxy's address, and what the libraries open on their own.
inline constexpr std::uint64_t descriptorReserve = 32;

// What the server opens after the limit is raised and before its connections come: each
// I/O thread's event queue with its wake-up and timer descriptors, the listening socket.
inline constexpr std::uint64_t startUpAllowance = 64;

// Each connection may hold two descriptors at once: its own socket and, while its request
// waits for the HRSProxy, the socket of that exchange. So `bound` connections, with `open`
// descriptors open before the server starts, want this limit.
std::uint64_t descriptorsWanted(std::size_t bound, std::uint64_t open);

// How many connections may be open at once under `limit` (nothing: no limit), so that each
// of them can still open its exchange and the reserve stays free: at most `bound`, and at
// least one, so that a service under a tiny limit still answers.
std::size_t connectionCeiling(std::size_t bound, std::uint64_t open, std::optional<std::uint64_t> limit);

// Raises the process's descriptor limit as far as `bound` connections want; returns the
// limit in force (nothing: none). Called before the server opens anything of its own.
std::optional<std::uint64_t> raiseDescriptorLimit(std::size_t bound);

// The ceiling on connections under `limit`, once the server's own descriptors are open.
std::size_t ceilingUnder(std::size_t bound, std::optional<std::uint64_t> limit);

}  // namespace http
