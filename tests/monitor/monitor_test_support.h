#pragma once
// Helpers of the monitor tests: the 5-6-5 colour table, reading text back from the
// MonitorBuffer, PNG pictures of it, a host that feeds keys and counts frames, and a way to
// type into the 48K BASIC editor.

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/host.h"
#include "core/machine.h"

namespace korvane::test {

// The display's 17 colours for a 5-6-5 surface.
inline constexpr ColourTable kColours565 = {0x0000, 0x0014, 0xA000, 0xA014, 0x0520, 0x0534, 0xA520, 0xA534, 0x0000,
                                            0x001F, 0xF800, 0xF81F, 0x07E0, 0x07FF, 0xFFE0, 0xFFFF, 0x7BEF};
void use_565_colours(Machine& m);

inline uint16_t monitor_pixel(const Machine& m, int x, int y) { return m.monitor_buffer[y * kMonitorWidth + x]; }

// The characters of cells read back by matching each against the ROM font in whatever two
// colours it is drawn; a cell in one colour reads as a space, an unknown cell as '?'.
std::string read_cells(const Machine& m, int row, int column, int count);
// The paper and ink of a cell as ColourTable values (ink = paper for a one-colour cell).
void cell_colours(const Machine& m, int row, int column, uint16_t& paper, uint16_t& ink);

// The MonitorBuffer as 8-bit RGB (5-6-5 widened by bit replication), and PNG files of it.
std::vector<uint8_t> monitor_rgb(const Machine& m);
bool write_png_rgb(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb);
bool read_png_rgb(const std::string& path, int& width, int& height, std::vector<uint8_t>& rgb);

// True when the Z80 instruction set is present (until it lands every opcode is a NOP).
bool cpu_available();

// A host for the debugger's waits and the run loop: the hex entry and byte editor take keys
// from a script (Esc once it runs out, so no test can hang), and each run-mode frame end
// counts, can type into the BASIC editor and stops the run after a limit.
class ScriptedHost : public Host {
public:
    explicit ScriptedHost(Machine& m) : m_(m) { m.host = this; }
    ~ScriptedHost() override { m_.host = nullptr; }
    void send_request(Machine& m, UiRequest) override { m.ui.request_result = 0; }
    void sleep_ms(unsigned) override;
    void frame_end(Machine& m) override;

    std::deque<uint8_t> keys;   // virtual-key codes handed out one per wait
    int key_waits = 0;          // how many times a key was handed out
    int frames = 0;             // run-mode frames ended so far
    int frame_limit = 1000;     // a run is stopped (as by Esc) after this many frames
    bool hit_frame_limit = false;
    // Character codes for the 48K editor, handed over through LAST_K one at a time.
    std::deque<uint8_t> typing;
    std::function<void(Machine&)> on_frame;

private:
    Machine& m_;
};

// Runs run mode (run_loop) until it stops by itself or the host's frame limit.
void run_until_stop(Machine& m, ScriptedHost& host, int frame_limit);

// The 48K system variables the tests use.
inline constexpr uint16_t kLastK = 23560;   // LAST_K: the last key's character code
inline constexpr uint16_t kFlags = 23611;   // FLAGS: bit 5 set when a new key is in LAST_K
inline constexpr uint16_t kFrames = 23672;  // FRAMES: 3-byte frame counter, low byte first
inline constexpr uint8_t kTokenPoke = 0xF4;

} // namespace korvane::test
