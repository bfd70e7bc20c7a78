#include "core/keyboard.h"

namespace korvane {

// Stand-ins until the keyboard matrix arrives.
void key_down(Machine&, uint8_t) {}
void key_up(Machine&, uint8_t) {}

void release_all_keys(Machine& m) {
    for (auto& row : m.keyboard_rows) row.store(0xFF, std::memory_order_relaxed);
    m.kempston.store(0, std::memory_order_relaxed);
}

} // namespace korvane
