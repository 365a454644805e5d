#pragma once
// One descriptor over a local stream socket (SCM_RIGHTS with one byte), for the fake engine
// that hands its output to a holder and for the test that holds it.
#include <cstring>

#include <sys/socket.h>

namespace zelvo::testing {

// One byte and room for one descriptor, pointing into itself (so neither copied nor moved).
struct DescriptorMessage {
    DescriptorMessage() {
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
    }
    DescriptorMessage(const DescriptorMessage&) = delete;
    DescriptorMessage& operator=(const DescriptorMessage&) = delete;

    char byte = 0;
    iovec part{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
};

// Whether the descriptor went.
inline bool send_descriptor(int socket, int fd) {
    DescriptorMessage out;
    cmsghdr* header = CMSG_FIRSTHDR(&out.message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    return ::sendmsg(socket, &out.message, 0) == 1;
}

// The descriptor received (close-on-exec), or -1.
inline int receive_descriptor(int socket) {
    DescriptorMessage in;
    if (::recvmsg(socket, &in.message, MSG_CMSG_CLOEXEC) != 1 || CMSG_FIRSTHDR(&in.message) == nullptr) return -1;
    int fd = -1;
    std::memcpy(&fd, CMSG_DATA(CMSG_FIRSTHDR(&in.message)), sizeof fd);
    return fd;
}

}  // namespace zelvo::testing
