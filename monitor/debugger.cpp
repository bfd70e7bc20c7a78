#include "monitor/debugger.h"

namespace korvane {

void run_break_condition(Machine& m) {
    DebugState& d = m.debug;
    const CpuLatches& c = m.cpu;
    switch (d.break_condition) {
    case BreakCondition::None: return;
    case BreakCondition::MemoryAccess:
        if (c.last_access_address == d.break_address) d.stop_requested = d.stop_at_access = true;
        return;
    case BreakCondition::MemoryRead:
        if (c.last_access_address == d.break_address && c.last_access_kind == 0)
            d.stop_requested = d.stop_at_access = true;
        return;
    case BreakCondition::MemoryWrite:
        if (c.last_access_address == d.break_address && c.last_access_kind == 1)
            d.stop_requested = d.stop_at_access = true;
        return;
    case BreakCondition::StepOver:
        if (m.state.regs.pc == d.break_address) {
            d.break_condition = BreakCondition::None;
            d.stop_requested = true;
        }
        return;
    }
}

void clear_debug_state(Machine& m) {
    m.debug.breakpoint_set = false;
    m.debug.break_condition = BreakCondition::None;
    m.cpu.stop_at_return = false;
}

void clear_address_history(Machine& m) { m.debug.address_history_count = 0; }

// Stand-ins until the debugger commands arrive.
void debugger_key(Machine&, uint8_t) {}
void goto_address(Machine&) {}
void step_over(Machine&) {}
void exit_subroutine(Machine&) {}
void modify_instruction(Machine&) {}
void set_breakpoint_at_current(Machine& m) {
    m.debug.breakpoint_address = m.monitor.current_address;
    m.debug.breakpoint_set = true;
}
void remove_breakpoint(Machine& m) { m.debug.breakpoint_set = false; }
void install_break_condition(Machine& m, BreakCondition kind, uint16_t address) {
    m.debug.break_condition = kind;
    m.debug.break_address = address;
}
void install_read_condition(Machine& m, uint16_t a) { install_break_condition(m, BreakCondition::MemoryRead, a); }
void install_write_condition(Machine& m, uint16_t a) { install_break_condition(m, BreakCondition::MemoryWrite, a); }
void clear_break_condition(Machine& m) { m.debug.break_condition = BreakCondition::None; }
void set_register_value(Machine&, uint16_t) {}
uint16_t hex_entry(Machine&, int, uint16_t value) { return value; }

} // namespace korvane
