#include "platform/net/testing/LoopbackListener.h"

#include "platform/net/testing/LoopbackServer.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace net::testkit {

LoopbackListener::LoopbackListener(std::function<void(int fd)> serve) : serve_(std::move(serve)) {
    listenFd_ = LoopbackServer::bindLoopback(port_);
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

LoopbackListener::~LoopbackListener() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
    }
    // The accept loop wakes and ends; the socket is closed only then, so that the loop never
    // accepts on a number reused meanwhile.
    ::shutdown(listenFd_, SHUT_RDWR);
    acceptThread_.join();
    ::close(listenFd_);
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        threads.swap(threads_);
    }
    for (auto& t : threads) t.join();
}

bool LoopbackListener::track(int fd) {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    fds_.push_back(fd);
    return true;
}

void LoopbackListener::close(int fd) {
    std::lock_guard lock(mutex_);
    std::erase(fds_, fd);
    ::close(fd);
}

void LoopbackListener::acceptLoop() {
    for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR) continue;
            return;
        }
        int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        std::lock_guard lock(mutex_);
        if (stopping_) {
            ::close(fd);
            return;
        }
        ++connections_;
        // The threads of connections that have ended are joined as new ones come, so that a long
        // run keeps no thread for every connection it ever served.
        for (std::thread::id id : finished_) {
            auto thread = std::find_if(threads_.begin(), threads_.end(), [id](const std::thread& t) { return t.get_id() == id; });
            if (thread == threads_.end()) continue;
            thread->join(); // it has only to return
            threads_.erase(thread);
        }
        finished_.clear();
        fds_.push_back(fd);
        threads_.emplace_back([this, fd] {
            serve_(fd);
            std::lock_guard ended(mutex_);
            finished_.push_back(std::this_thread::get_id());
        });
    }
}

} // namespace net::testkit
