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

// --- Monitor commands (menu items and monitor-mode keys) ---
// Any monitor-mode key the monitor loop does not take itself (B, Ctrl+B, the arrows,
// Ctrl+Shift+arrows). The caller redraws afterwards.
void debugger_key(Machine& m, uint8_t vk);
void goto_address(Machine& m);           // "Goto"
void step_over(Machine& m);              // "Step Over": installs the condition, sets emulation_running
void exit_subroutine(Machine& m);        // "Exit Subroutine": sets emulation_running
void modify_instruction(Machine& m);     // "Modify Instruction"
void set_breakpoint_at_current(Machine& m);
void remove_breakpoint(Machine& m);
void install_break_condition(Machine& m, BreakCondition kind, uint16_t address);
void install_read_condition(Machine& m, uint16_t address);
void install_write_condition(Machine& m, uint16_t address);
void clear_break_condition(Machine& m);
void set_register_value(Machine& m, uint16_t menu_id);  // menu items 2020-2047
// The hexadecimal entry field (width 2 or 4) at the text cursor; Esc returns value.
uint16_t hex_entry(Machine& m, int width, uint16_t value);

} // namespace korvane
