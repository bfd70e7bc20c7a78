#pragma once
// The looping audio device the run loop is paced by: a ring of bytes that plays at a set
// frequency and reports its play position.

#include <cstdint>

namespace korvane {

class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    // Copies n bytes into the ring at offset, wrapping at the ring's end. False on failure.
    virtual bool write(uint32_t offset, const uint8_t* data, uint32_t n) = 0;
    virtual void clear() = 0;
    virtual void play() = 0;
    // Stops playing and puts the play position back to 0.
    virtual void stop() = 0;
    virtual uint32_t play_position() = 0;
    virtual void set_frequency(uint32_t hz) = 0;
};

} // namespace korvane
