// The virtual camera library. Its exported functions arrive with the virtual camera work;
// for now it exports only its protocol version.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) std::uint32_t ZelvoCamVCamProtocolVersion() { return 0; }
