#pragma once
// The Spectrum keyboard matrix, fed by the host's key events (Windows virtual-key codes).

#include <cstdint>

#include "core/machine.h"

namespace korvane {

void key_down(Machine& m, uint8_t vk);
void key_up(Machine& m, uint8_t vk);
void release_all_keys(Machine& m);

} // namespace korvane
