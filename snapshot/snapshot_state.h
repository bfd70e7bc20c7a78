#pragma once
// The stored memory snapshot and the names the snapshot commands propose.

#include <string>

#include "core/machine_state.h"

namespace korvane {

struct SnapshotStore {
    MachineState memory_snapshot{};
    bool memory_snapshot_present = false;
    std::string snapshot_save_name;
    std::string screen_save_name;
    // Why the last snapshot load failed, in one line; empty after a load that succeeded.
    std::string load_error;
};

} // namespace korvane
