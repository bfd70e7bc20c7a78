#include "monitor/compare.h"

namespace korvane {

// Stand-ins until the poke and compare logic arrives.
bool parse_unsigned_decimal(const std::string&, uint32_t&) { return false; }
PokeResult poke_memory(Machine&, const std::string&, const std::string&) { return PokeResult::BadAddress; }
std::vector<std::string> compare_refresh(Machine&) { return {}; }
void compare_close(Machine&) {}

} // namespace korvane
