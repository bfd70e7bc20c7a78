#pragma once
// The sound device of the desktop: the looping ring played through SDL audio.

#include <memory>

#include "sound/audio_device.h"

namespace korvane {

class SdlAudioDevice : public AudioDevice {
public:
    // The device, or null when no audio device opens.
    static std::unique_ptr<SdlAudioDevice> open();
};

} // namespace korvane
