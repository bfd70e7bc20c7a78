#pragma once
// An audio device that plays nothing but keeps time: its play position moves through the
// ring at the set frequency (4 bytes a sample) by the steady clock. Where no sound device
// opens, it paces run mode at 50 frames a second times the speed, as a real device would.

#include <chrono>
#include <cstdint>
#include <mutex>

#include "sound/audio_device.h"

namespace korvane {

// The device ring: 16 frame slots of 1092 stereo 16-bit samples.
inline constexpr uint32_t kAudioRingBytes = 16 * 1092 * 4;

class ClockAudioDevice : public AudioDevice {
public:
    explicit ClockAudioDevice(uint32_t ring_bytes = kAudioRingBytes) : ring_bytes_(ring_bytes) {}

    bool write(uint32_t offset, const uint8_t* data, uint32_t n) override;
    void clear() override {}
    void play() override;
    void stop() override;
    // Reading the position also gives the waiting thread's core back for a millisecond.
    uint32_t play_position() override;
    void set_frequency(uint32_t hz) override;

private:
    using Clock = std::chrono::steady_clock;
    uint64_t bytes_played() const;  // mutex_ held

    std::mutex mutex_;
    uint32_t ring_bytes_;
    uint32_t frequency_ = 54600;
    bool playing_ = false;
    Clock::time_point since_{};  // when playing started or the frequency last changed
    uint64_t bytes_before_ = 0;  // bytes played before since_
};

} // namespace korvane
