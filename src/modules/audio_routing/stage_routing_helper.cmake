# Stages the routing helper beside the programs with its integrity record, and writes its
# digest into the hub's pin. Run at build time, after the helper links:
#   cmake -DHELPER=<helper> -DSTAGE=<folder> -DPIN=<pin .cpp> -P stage_routing_helper.cmake
file(SHA256 ${HELPER} digest)
file(MAKE_DIRECTORY ${STAGE})
file(COPY_FILE ${HELPER} ${STAGE}/ZelvoAudioRoutingHelper ONLY_IF_DIFFERENT)
file(WRITE ${STAGE}/ZelvoAudioRoutingHelper.sha256.new "${digest}\n")
file(COPY_FILE ${STAGE}/ZelvoAudioRoutingHelper.sha256.new ${STAGE}/ZelvoAudioRoutingHelper.sha256 ONLY_IF_DIFFERENT)
file(REMOVE ${STAGE}/ZelvoAudioRoutingHelper.sha256.new)
set(source "// Generated at build time from the staged ZelvoAudioRoutingHelper.
#include \"modules/audio_routing/routing_helper_client.hpp\"

namespace zelvo::audio_routing {

std::string_view pinned_helper_digest() { return \"${digest}\"; }

}  // namespace zelvo::audio_routing
")
file(WRITE ${PIN}.new "${source}")
file(COPY_FILE ${PIN}.new ${PIN} ONLY_IF_DIFFERENT)
file(REMOVE ${PIN}.new)
