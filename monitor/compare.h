#pragma once
// The logic of the "Poke Memory" and "Compare Snapshot Image" dialogs. The dialogs
// themselves (controls, events) are the shell's; they call these.

#include <cstdint>
#include <string>
#include <vector>

#include "core/machine.h"

namespace korvane {

// An unsigned decimal number in a dialog edit: false when the text is not one.
bool parse_unsigned_decimal(const std::string& text, uint32_t& value);

enum class PokeResult { Ok, BadAddress, BadValue };
// The "Poke" button: checks both edits and writes the byte through the memory map.
PokeResult poke_memory(Machine& m, const std::string& address_text, const std::string& value_text);

// Rebuilds the compare dialog's difference list from its current filter settings and returns
// the list box entries, in list order.
std::vector<std::string> compare_refresh(Machine& m);
// Closing the compare dialog: the list becomes the previous list, the filter texts are kept.
void compare_close(Machine& m);

} // namespace korvane
