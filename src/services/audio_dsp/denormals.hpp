#pragma once
// Subnormal numbers cost a hundred times a normal operation on x86; a decaying filter or
// reverb tail runs into them within seconds of silence. Every thread that runs the voice DSP
// holds one of these for as long as it processes audio.

namespace zelvo::audio_dsp {

// Flushes subnormal results and operands to zero on the calling thread while it lives, and
// restores the thread's previous mode when it ends. Does nothing on other processors.
class DenormalFlush {
public:
    DenormalFlush();
    ~DenormalFlush();
    DenormalFlush(const DenormalFlush&) = delete;
    DenormalFlush& operator=(const DenormalFlush&) = delete;

private:
    unsigned previous_mode_ = 0;
};

}  // namespace zelvo::audio_dsp
