#pragma once
// The four emulated models and every per-model timing fact, in one table.

#include <cstdint>

namespace korvane {

enum class MachineModel : uint8_t {
    Spectrum48K = 0,
    Spectrum128K = 1,
    SpectrumPlus2 = 2,
    SpectrumPlus3 = 3,
};

inline constexpr int kModelCount = 4;

struct ModelInfo {
    uint32_t frame_tstates;         // the model's own frame (used only by the monitor's single step)
    uint16_t line_tstates;          // T-states per raster line
    uint32_t first_contended;       // first T-state of the contention pattern
    uint32_t first_line_tstate;     // where the renderer's first top-border line starts
    uint8_t rom_pages;              // 16 KB ROM pages in the model's image
    uint8_t basic_rom;              // the ROM page holding the 48 BASIC tape routines
    const char* rom_file;           // image file name
    const char* options_name;       // as the Options dialog lists it
    const char* monitor_name;       // as the monitor's register panel shows it (20 cells)
};

inline constexpr ModelInfo kModels[kModelCount] = {
    {69888, 224, 14335, 3560, 1, 0, "48.rom", "Spectrum 48K", "  ZX Spectrum 48K   "},
    {70908, 228, 14361, 3392, 2, 1, "128.rom", "Spectrum 128K", "  ZX Spectrum 128K  "},
    {70908, 228, 14361, 3392, 2, 1, "plus2.rom", "Spectrum +2", " ZX Spectrum Plus 2 "},
    {70908, 228, 14361, 3392, 4, 3, "plus3.rom", "Spectrum +3", " ZX Spectrum Plus 3 "},
};

inline constexpr const ModelInfo& model_info(MachineModel m) { return kModels[static_cast<int>(m)]; }
inline constexpr bool is_128k_class(MachineModel m) { return m != MachineModel::Spectrum48K; }

// Run mode: every model's frame is this long, and its interrupt comes this often.
inline constexpr uint32_t kRunFrameTstates = 69888;
// One stereo sound sample every 64 T-states: 1092 samples a frame.
inline constexpr uint32_t kSampleTstates = 64;
inline constexpr uint32_t kSamplesPerFrame = kRunFrameTstates / kSampleTstates;
// A halted CPU in run mode burns 32 T-states a fetch while the frame position is below this.
inline constexpr uint32_t kHaltAccelerationBound = 69860;
inline constexpr uint32_t kHaltAcceleratedTstates = 28;

} // namespace korvane
