// Real-time pacing by the SDL audio device on SDL's file-writing driver: 250 frames, five
// seconds of emulated time, timed by the wall clock. A figure, not a test: a loaded
// machine delays the driver's thread and so the run.

#ifdef KORVANE_HAVE_SDL_AUDIO

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "bench/bench.h"
#include "core/run_loop.h"
#include "shell/desktop_audio.h"
#include "sound/sound.h"

namespace korvane::bench {

namespace {

class PacedHost : public Host {
public:
    AudioDevice* device = nullptr;
    int frames_left = 250;
    void send_request(Machine& m, UiRequest) override { m.ui.request_result = 0; }
    AudioDevice* audio_device() override { return device; }
    void frame_end(Machine& m) override {
        if (--frames_left <= 0) m.emulation_running = false;
    }
};

} // namespace

void sound_realtime_pacing() {
    std::string out = "/tmp/korvane-bench-" + std::to_string(getpid()) + ".raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
    auto device = SdlAudioDevice::open();
    if (!device) {
        print_note("sound: real-time run paced by SDL's disk driver", "no device opened");
        return;
    }
    PacedHost host;
    host.device = device.get();
    auto m = make_machine();
    m->host = &host;
    m->settings.video_update = 2;
    sound_init(*m);
    auto start = std::chrono::steady_clock::now();
    run_loop(*m);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    sound_shutdown(*m);
    device.reset();
    std::remove(out.c_str());
    print_figure("sound: 250 frames paced by SDL's disk driver (5 s)", seconds, "s");
    print_figure("sound: deviation from real time", (seconds / 5.0 - 1.0) * 100.0, "%");
}

} // namespace korvane::bench

#else

#include "bench/bench.h"

namespace korvane::bench {
void sound_realtime_pacing() { print_note("sound: real-time pacing", "built without SDL audio"); }
} // namespace korvane::bench

#endif
