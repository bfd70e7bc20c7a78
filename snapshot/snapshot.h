#pragma once
// Snapshot files (.z80, .sna, .sp), the memory snapshot and .scr screen files.

#include <string>

#include "core/machine.h"

namespace korvane {

void load_snapshot(Machine& m);  // the "Load snapshot" command
// Loads the named file the way the menu command does once a name is chosen. False when
// the file was refused (the load error has then been shown).
bool load_snapshot_file(Machine& m, const std::string& path);
void save_snapshot(Machine& m);  // the "Save snapshot" command
bool save_snapshot_file(Machine& m, const std::string& path);
void store_memory_snapshot(Machine& m);
void restore_memory_snapshot(Machine& m);
void save_screen(Machine& m);    // the "Save screen" command
bool save_screen_file(Machine& m, const std::string& path);

} // namespace korvane
