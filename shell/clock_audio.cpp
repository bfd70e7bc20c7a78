#include "shell/clock_audio.h"

#include <thread>

namespace korvane {

bool ClockAudioDevice::write(uint32_t, const uint8_t*, uint32_t) { return true; }

uint64_t ClockAudioDevice::bytes_played() const {
    if (!playing_) return bytes_before_;
    auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - since_).count();
    return bytes_before_ + static_cast<uint64_t>(elapsed) * frequency_ * 4 / 1000000;
}

void ClockAudioDevice::play() {
    std::lock_guard lock(mutex_);
    if (playing_) return;
    playing_ = true;
    since_ = Clock::now();
}

void ClockAudioDevice::stop() {
    std::lock_guard lock(mutex_);
    playing_ = false;
    bytes_before_ = 0;
}

uint32_t ClockAudioDevice::play_position() {
    uint32_t position;
    bool playing;
    {
        std::lock_guard lock(mutex_);
        playing = playing_;
        position = static_cast<uint32_t>((bytes_played() / 4 * 4) % ring_bytes_);
    }
    if (playing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return position;
}

void ClockAudioDevice::set_frequency(uint32_t hz) {
    std::lock_guard lock(mutex_);
    bytes_before_ = bytes_played();
    since_ = Clock::now();
    frequency_ = hz ? hz : 1;
}

} // namespace korvane
