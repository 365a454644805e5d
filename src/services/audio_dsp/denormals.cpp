/*
 * Sets two MXCSR bits for an object's lifetime and then writes the whole saved word back, so
 * nested objects must end in reverse order, on the thread that created them.
 */
#include "services/audio_dsp/denormals.hpp"

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace zelvo::audio_dsp {

#if defined(__SSE__) || defined(__x86_64__)
namespace {
constexpr unsigned flush_to_zero = 0x8000;     // MXCSR.FTZ
constexpr unsigned denormals_are_zero = 0x40;  // MXCSR.DAZ
}  // namespace

DenormalFlush::DenormalFlush() : previous_mode_(_mm_getcsr()) {
    _mm_setcsr(previous_mode_ | flush_to_zero | denormals_are_zero);
}
DenormalFlush::~DenormalFlush() { _mm_setcsr(previous_mode_); }
#else
DenormalFlush::DenormalFlush() = default;
DenormalFlush::~DenormalFlush() = default;
#endif

}  // namespace zelvo::audio_dsp
