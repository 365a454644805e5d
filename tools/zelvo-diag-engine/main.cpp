// The tests' stand-in for the diagnostics engine. It reads the request from standard input
// and answers with replies/<operation>.json of ZELVO_FAKE_DIAG_REPLIES, its request id set to
// the request's, unless ZELVO_FAKE_DIAG_BEHAVIOUR asks for one of these:
//   error, error_without_message   status "error", with or without its message
//   exit_1                         the valid reply, then exit code 1
//   sleep                          never answers (sleeps a minute)
//   exactly_65536, exactly_65537   the valid reply padded with blanks to that many bytes
//   stderr_only                    writes only to standard error, exit code 0
//   child_keeps_output             starts a child that keeps standard output open, answers
//   escaping_child_keeps_output    the same with a child in a session of its own
//   sleep_beside_escaping_child    starts that child, then sleeps like "sleep"
//   kill_warden_beside_escaping_child  starts that child, kills its own parent (the hub's
//                                  warden), then sleeps like "sleep"
//   output_handed_away             hands standard output to the process listening on the
//                                  local socket ZELVO_FAKE_DIAG_HOLDER names, then answers
//   ignore_input                   never reads the request, answers the quick scan as it is
// ZELVO_FAKE_DIAG_PID_FILE names a file that receives the engine's process id (and its
// child's) one a line, ZELVO_FAKE_DIAG_REQUEST_LOG one that receives each request as read.
// A child in a session of its own that lives out its minute writes "survived" to the pid
// file's name with ".survivor" added.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include "descriptor_passing.hpp"

namespace {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

void note_pid(pid_t pid) {
    const std::string file = variable("ZELVO_FAKE_DIAG_PID_FILE");
    if (file.empty()) return;
    std::ofstream(file, std::ios::app) << pid << "\n";
}

std::string reply_for(const nlohmann::json& request, const std::string& behaviour) {
    const std::string operation = request.value("operation", "quick_scan");
    std::ifstream file(variable("ZELVO_FAKE_DIAG_REPLIES") + "/" + operation + ".json");
    nlohmann::ordered_json reply = nlohmann::ordered_json::parse(file);
    if (request.contains("requestId")) reply["requestId"] = request["requestId"];
    if (behaviour == "error" || behaviour == "error_without_message") {
        reply["status"] = "error";
        if (behaviour == "error") reply["errorMessage"] = "the engine could not read the system";
    }
    std::string text = reply.dump();
    if (behaviour == "exactly_65536") text.resize(65536, ' ');
    if (behaviour == "exactly_65537") text.resize(65537, ' ');
    return text;
}

// A child that leaves the engine's process group and session, keeps standard output open for
// a minute and then says it survived.
void start_escaping_child() {
    const pid_t child = ::fork();
    if (child == 0) {
        (void)::setsid();
        std::this_thread::sleep_for(std::chrono::minutes(1));
        std::ofstream(variable("ZELVO_FAKE_DIAG_PID_FILE") + ".survivor") << "survived\n";
        std::_Exit(0);
    }
    note_pid(child);
}

// Sends a copy of standard output to the holder, which is no process of the engine's.
void hand_output_away() {
    const int holder = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, variable("ZELVO_FAKE_DIAG_HOLDER").c_str(), sizeof address.sun_path - 1);
    if (::connect(holder, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        !zelvo::testing::send_descriptor(holder, STDOUT_FILENO))
        std::_Exit(4);
    ::close(holder);
}

}  // namespace

int main() {
    note_pid(::getpid());
    const std::string behaviour = variable("ZELVO_FAKE_DIAG_BEHAVIOUR");
    nlohmann::json request = nlohmann::json::object();
    if (behaviour != "ignore_input") {
        const std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
        if (const std::string log = variable("ZELVO_FAKE_DIAG_REQUEST_LOG"); !log.empty())
            std::ofstream(log, std::ios::app) << input << "\n";
        request = nlohmann::json::parse(input, nullptr, false);
        if (request.is_discarded()) return 3;
    }
    const bool kills_warden = behaviour == "kill_warden_beside_escaping_child";
    if (behaviour == "escaping_child_keeps_output" || behaviour == "sleep_beside_escaping_child" || kills_warden)
        start_escaping_child();
    if (kills_warden) (void)::kill(::getppid(), SIGKILL);
    if (behaviour == "output_handed_away") hand_output_away();
    if (behaviour == "sleep" || behaviour == "sleep_beside_escaping_child" || kills_warden)
        std::this_thread::sleep_for(std::chrono::minutes(1));
    if (behaviour == "stderr_only") {
        std::cerr << reply_for(request, behaviour);
        return 0;
    }
    if (behaviour == "child_keeps_output") {
        const pid_t child = ::fork();
        if (child == 0) {
            std::this_thread::sleep_for(std::chrono::minutes(1));
            std::_Exit(0);
        }
        note_pid(child);
    }
    std::cout << reply_for(request, behaviour) << std::flush;
    return behaviour == "exit_1" ? 1 : 0;
}
