#pragma once
// The tape deck's operations: insertion and the block index, the instant load and save
// traps, and the pulse player.

#include <cstdint>
#include <string>

#include "core/machine.h"

namespace korvane {

// --- Images and index ---
void insert_tape(Machine& m);  // the "Insert tape" command: asks for a file, then as below
// Inserts the named file the way the menu command does once a name is chosen.
void insert_tape_file(Machine& m, const std::string& path);
void eject_tape(Machine& m);
bool tape_inserted(const Machine& m);

// --- Traps (ED FF and ED FD) ---
void load_trap(Machine& m);
void save_trap(Machine& m);
void insert_save_tape(Machine& m);  // the "Insert tape for saving" command

// --- Pulse player ---
void tape_step(Machine& m);      // after every instruction while the tape plays
void detect_loader(Machine& m);  // on every ULA port read while a tape is inserted
void tape_frame_end(Machine& m); // the auto-stop at the end of every run-mode frame
void reset_player(Machine& m);

} // namespace korvane
