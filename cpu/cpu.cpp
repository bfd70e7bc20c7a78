#include "cpu/bus.h"
#include "cpu/z80.h"
#include "core/multiface.h"

namespace korvane {

// Stand-in until the instruction set arrives: every opcode is a NOP of 4 T-states.
void execute_instruction(Machine& m) {
    m.cpu.index_mode = 0;
    m.cpu.halted = false;
    m.cpu.self_repeat = false;
    uint32_t start = m.frame_tstates;
    m.cpu.instruction_start = m.state.regs.pc;
    (void)read_byte(m, m.state.regs.pc++);
    add_tstates(m, 4);
    ++m.state.regs.r;
    m.step_tstates = static_cast<uint8_t>(m.frame_tstates - start);
}

void accept_interrupt(Machine& m) {
    Z80Registers& r = m.state.regs;
    if (!(r.iff & kIffEnabled)) return;
    ++r.r;
    if (m.cpu.halted) ++r.pc;
    r.iff &= static_cast<uint8_t>(~kIffEnabled);
    if (r.im == 2) {
        m.frame_tstates += 13;
        m.sample_tstates = static_cast<uint8_t>(m.sample_tstates + 19);
        call_to(m, peek_word(m, static_cast<uint16_t>(r.i * 256 + 0xFF)));
    } else {
        m.frame_tstates += 7;
        m.sample_tstates = static_cast<uint8_t>(m.sample_tstates + 13);
        call_to(m, 0x0038);
    }
}

void accept_nmi(Machine& m) {
    Z80Registers& r = m.state.regs;
    m.sample_tstates = static_cast<uint8_t>(m.sample_tstates + 11);
    m.frame_tstates += 5;
    ++r.r;
    if (m.cpu.halted) ++r.pc;
    call_to(m, 0x0066);
    if (!m.state.multiface_paged) multiface_page_in(m, 0);
}

} // namespace korvane
