#pragma once
// The debugger: the breakpoint, the break conditions and the listing history.

#include <cstdint>

#include "core/machine.h"

namespace korvane {

// Runs the installed break condition against the last access and PC.
void run_break_condition(Machine& m);

// After every run-mode instruction: the breakpoint, then the installed break condition.
// True when run mode is to end here.
inline bool check_after_instruction(Machine& m) {
    if (m.debug.breakpoint_set && m.state.regs.pc == m.debug.breakpoint_address) return true;
    if (m.debug.break_condition != BreakCondition::None) {
        run_break_condition(m);
        return m.debug.stop_requested;
    }
    return false;
}

// No breakpoint, no break condition, no pending Exit Subroutine.
void clear_debug_state(Machine& m);
void clear_address_history(Machine& m);

} // namespace korvane
