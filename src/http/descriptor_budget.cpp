// http: the descriptor budget of the server's connections.
#include "http/descriptor_budget.h"

#include <algorithm>

#include "platform/os.h"

namespace http {

// Converts between a connection bound and a descriptor limit, counting two descriptors per
// connection in both directions. The start-up allowance enters only the limit asked for; when the
// ceiling is computed, the server's own descriptors are already part of the open count.
std::uint64_t descriptorsWanted(std::size_t bound, std::uint64_t open) {
  return open + startUpAllowance + descriptorReserve + 2 * std::uint64_t{bound};
}

std::size_t connectionCeiling(std::size_t bound, std::uint64_t open, std::optional<std::uint64_t> limit) {
  if (!limit) return bound;
  const std::uint64_t kept = open + descriptorReserve;
  // The comparison keeps the unsigned subtraction from wrapping round. With limit 256 and 20 open,
  // (256 - 52) / 2 gives 102 pairs.
  const std::uint64_t pairs = *limit > kept ? (*limit - kept) / 2 : 0;
  // clamp requires bound to be at least 1.
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(pairs, 1, bound));
}

std::optional<std::uint64_t> raiseDescriptorLimit(std::size_t bound) {
  const std::optional<std::uint64_t> open = platform::OpenDescriptorCount();
  if (!open) return std::nullopt;
  return platform::RaiseOpenDescriptorLimit(descriptorsWanted(bound, *open));
}

std::size_t ceilingUnder(std::size_t bound, std::optional<std::uint64_t> limit) {
  const std::optional<std::uint64_t> open = platform::OpenDescriptorCount();
  return open ? connectionCeiling(bound, *open, limit) : bound;
}

}  // namespace http
