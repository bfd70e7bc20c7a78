#include "core/ports.h"

namespace korvane {

// Stand-in until the port decoder arrives: every port reads 0xFF, writes are ignored.
uint8_t port_read(Machine&, uint16_t) { return 0xFF; }
void port_write(Machine&, uint16_t, uint8_t) {}

void build_contention_table(Machine& m) {
    m.contention.fill(0);
    const ModelInfo& info = model_info(m.state.model);
    static constexpr uint8_t kPattern[8] = {6, 5, 4, 3, 2, 1, 0, 0};
    for (uint32_t line = 0; line < 192; ++line) {
        uint32_t start = info.first_contended + line * info.line_tstates;
        for (uint32_t t = 0; t < 128; ++t) m.contention[start + t] = kPattern[t & 7];
    }
}

} // namespace korvane
