// Random but valid pendant sessions for the simulated host, each made from one seed, so that the
// same seed gives the same session on any machine.
#pragma once

#include <cstdint>
#include <string>

namespace k7v::chaos {

std::string GenerateSession(std::uint64_t seed);

}  // namespace k7v::chaos
