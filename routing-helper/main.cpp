// The audio routing helper. Its request protocol arrives with the audio routing work;
// until then it takes no request and ends with a failure status.
#include <cstdio>

int main() {
    std::fputs("ZelvoAudioRoutingHelper: no request handling is built yet\n", stderr);
    return 1;
}
