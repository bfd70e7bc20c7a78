#pragma once
// Fetch and dispatch: the handler type, the dispatch tables and the opcode fetch, shared by
// execute_instruction (inline, so that the run loops keep it in their own loop) and the
// instruction handlers.
//
// A handler runs one instruction after its opcode fetch. It receives the frame position
// (frame_tstates as the instruction has advanced it so far) and returns it advanced by the
// rest of the instruction; execute_instruction stores it back. Inside, the position lives
// in a register, and is handed over through m.frame_tstates only where code outside the
// CPU reads it (the ports, the renderer, the tape traps).

#include <array>
#include <cstdint>

#include "core/machine.h"
#include "cpu/bus.h"

namespace korvane::z80 {

using Handler = uint32_t (*)(Machine& m, uint32_t t);

// The main table, and the IX and IY tables used after DD and FD.
extern const std::array<Handler, 256> kMainTable;
extern const std::array<Handler, 256> kIxTable;
extern const std::array<Handler, 256> kIyTable;
// The ED table: second bytes 0x40-0xFF (0x00-0x3F are no-operations before the table).
extern const std::array<Handler, 192> kEdTable;

// The opcode fetch of the first byte and of the byte after each DD or FD prefix: 4 T-states,
// PC and R each step by one.
[[gnu::always_inline]] inline uint8_t fetch_opcode(Machine& m, uint32_t& t) {
    Z80Registers& r = m.state.regs;
    const uint8_t op = read_byte(m, r.pc, t);
    t += 4;
    ++r.pc;
    ++r.r;
    return op;
}

} // namespace korvane::z80
