// libFuzzer target: any bytes as a .z80 file (versions 1 to 3).

#include "fuzz/snapshot_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return korvane::fuzz::load_any(korvane::SnapshotFormat::Z80, data, size);
}
