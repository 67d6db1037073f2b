#pragma once
// Test support: a listening TCP socket on 127.0.0.1 with an ephemeral port whose connections are
// each served on a thread of their own. The serving function owns its socket and ends by handing
// it to close(). Destroying the listener stops accepting, shuts down every socket it tracks (the
// connections, and others a server adds with track()) so that blocked reads return, and joins
// the threads; the threads of connections that have ended are joined as new ones come. A server
// declares its listener last, so that it goes first.

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace net::testkit {

class LoopbackListener {
public:
    explicit LoopbackListener(std::function<void(int fd)> serve);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    int port() const { return port_; }
    std::size_t connectionCount() const { return connections_; }
    // Shuts `fd` down with the connections when the listener goes; false when it is going
    // already (the caller then closes `fd` itself).
    bool track(int fd);
    // Forgets a tracked socket and closes it, so that a number is never shut down after reuse.
    void close(int fd);

private:
    void acceptLoop();

    const std::function<void(int)> serve_;
    int listenFd_ = -1;
    int port_ = 0;
    std::mutex mutex_;
    bool stopping_ = false;
    std::vector<int> fds_;
    std::vector<std::thread> threads_;
    std::vector<std::thread::id> finished_; // of threads_, to be joined
    std::atomic<std::size_t> connections_{0};
    std::thread acceptThread_;
};

} // namespace net::testkit
