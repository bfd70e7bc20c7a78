// libFuzzer target: any bytes as a .sna file.

#include "fuzz/snapshot_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return korvane::fuzz::load_any(korvane::SnapshotFormat::Sna, data, size);
}
