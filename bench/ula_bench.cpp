// Full-system headless speed: a 48K on its real ROM running a busy BASIC program that PLOTs
// and PRINTs at random places, with every frame rendered and drawn into a memory surface
// (video update 1), unpaced.

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "bench/bench.h"
#include "core/key_typer.h"
#include "core/memory.h"
#include "core/roms.h"
#include "core/run_loop.h"
#include "video/display.h"
#include "video/screen_text.h"

namespace korvane::bench {

namespace {

class MemorySurface : public DisplaySurface {
public:
    std::vector<uint8_t> pixels = std::vector<uint8_t>(kMonitorWidth * 2 * kMonitorHeight);
    bool pixel_format(PixelFormat& f) override {
        f = {0xF800, 0x07E0, 0x001F};
        return true;
    }
    LockResult lock(uint8_t*& p, int& pitch) override {
        p = pixels.data();
        pitch = kMonitorWidth * 2;
        return LockResult::Ok;
    }
    void unlock() override {}
    bool is_lost() override { return false; }
    bool restore() override { return true; }
};

class BenchHost : public Host {
public:
    MemorySurface surface;
    KeyTyper typer;
    int frames = 0;
    int frame_limit = 0;
    int frames_after_typing = -1;  // >= 0: stop that many frames after the typing is done
    void send_request(Machine& m, UiRequest) override { m.ui.request_result = 0; }
    DisplaySurface* display_surface() override { return &surface; }
    void frame_end(Machine& m) override {
        typer.frame_end(m);
        ++frames;
        if (frames_after_typing >= 0 && typer.done() && frames_after_typing-- == 0) m.emulation_running = false;
        if (frames >= frame_limit) m.emulation_running = false;
    }
};

// 10 PLOT RND*255,RND*175: PRINT AT RND*20,RND*20;RND: GO TO 10, typed in keyword mode
// (Q is PLOT, P PRINT, G GO TO; RND is T in extended mode, AT is SYMBOL SHIFT + I), then RUN.
constexpr const char* kProgram =
    "10q{CS+SS}t*255,{CS+SS}t*175:p{SS+i}{CS+SS}t*20,{CS+SS}t*20;{CS+SS}t:g10\\nr\\n";

} // namespace

void ula_full_system_48k() {
    const std::string rom = shared_dir() + "/roms";
    auto m = make_machine();
    RomReport report = load_roms(*m, {rom});
    if (!m->roms.loaded[0]) {
        print_note("48K busy BASIC", "skipped: no 48.rom in " + rom);
        return;
    }
    BenchHost host;
    m->host = &host;
    m->unpaced = true;
    m->settings.spectrum_model = 0;
    m->settings.video_update = 1;
    build_colour_table(*m);
    reset_machine(*m);

    // Boot, type the program and let it run a while.
    std::string error;
    if (!host.typer.start(kProgram, 100, error)) {
        print_note("48K busy BASIC", "cannot type the program: " + error);
        return;
    }
    host.frame_limit = 5000;
    host.frames_after_typing = 100;
    run_loop(*m);
    std::string text = screen_text(*m);
    if (text.find("OK") != std::string::npos || text.find("Nonsense") != std::string::npos ||
        std::count(text.begin(), text.end(), '.') < 3) {
        print_note("48K busy BASIC", "the program did not start; the screen shows:\n" + text);
        return;
    }

    constexpr int kFrames = 3000;  // one minute of emulated time
    host.frames = 0;
    host.frame_limit = kFrames;
    host.frames_after_typing = -1;
    auto start = std::chrono::steady_clock::now();
    run_loop(*m);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double fps = kFrames / seconds;
    print_figure("48K busy BASIC (PLOT/PRINT), every frame drawn", fps, "frames/s");
    print_figure("48K busy BASIC, multiple of real time (50 frames/s)", fps / 50.0, "x");
}

} // namespace korvane::bench
