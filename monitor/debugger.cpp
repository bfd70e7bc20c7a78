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

} // namespace korvane
