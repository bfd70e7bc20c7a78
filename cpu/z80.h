#pragma once
// The Z80: one whole instruction per call, with every T-state, contention included.

#include "core/machine.h"

namespace korvane {

// Executes the instruction at PC (prefixes included). Its T-states are added to
// frame_tstates and left in step_tstates; halted and self_repeat describe it.
void execute_instruction(Machine& m);
// The frame's maskable interrupt; nothing happens while interrupts are disabled.
void accept_interrupt(Machine& m);
// The non-maskable interrupt (the Pause key), with the Multiface page-in.
void accept_nmi(Machine& m);

} // namespace korvane
