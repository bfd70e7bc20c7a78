#include "snapshot/snapshot.h"

namespace korvane {

// Stand-ins until the snapshot subsystem arrives.
void load_snapshot(Machine&) {}
bool load_snapshot_file(Machine&, const std::string&) { return false; }
void save_snapshot(Machine&) {}
bool save_snapshot_file(Machine&, const std::string&) { return false; }
void store_memory_snapshot(Machine&) {}
void restore_memory_snapshot(Machine&) {}
void save_screen(Machine&) {}
bool save_screen_file(Machine&, const std::string&) { return false; }

} // namespace korvane
