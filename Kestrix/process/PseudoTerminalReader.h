#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrix {

// Reads a pseudo-terminal's master on a thread of its own, so the owner's thread never sleeps in
// `read` (on a busy machine a read waits tens of milliseconds on the kernel's tty worker). What it
// read waits, in order, until the owner takes it; once `bound` bytes wait it reads no further until
// the owner has taken half of them, so a host that floods is held back by its own full terminal. It
// is told to stop through a wake descriptor of its own: closing a descriptor does not wake a read.
//
// Every member is called on the owner's thread. `wake` is called on the reader's thread when there is
// something to take (a chunk, or the end) after the owner last found nothing; the owner then takes on
// its own thread. No call of `wake` runs or follows once stop() (or the destructor) has returned.
//
// Once started, the reader closes the descriptor, on its own thread after stop(): the last close of
// a pseudo-terminal's master can sleep in the kernel's tty layer, which must not be the owner's
// thread. The owner goes on using it until stop() and never closes it itself.
class PseudoTerminalReader {
public:
    enum class Took { chunk, nothingYet, ended };

    // `fd` becomes the reader's once start() succeeds. Nothing is read before start().
    PseudoTerminalReader(int fd, size_t chunkSize, size_t bound, std::function<void()> wake);
    ~PseudoTerminalReader();

    PseudoTerminalReader(const PseudoTerminalReader &) = delete;
    PseudoTerminalReader &operator=(const PseudoTerminalReader &) = delete;

    // Starts the thread: 0, or the errno value of why it could not.
    int start();
    // Moves the oldest chunk read into `chunk`; `nothingYet` asks for a wake when there is more.
    // The end (end of file, EIO once every slave is closed, or a read error) comes after every chunk.
    Took take(std::vector<uint8_t> &chunk);
    // The program on the terminal has ended: what is left is read until the terminal is quiet for
    // `quiet`, or `limit` bytes more were read (a process left behind may hold it open and keep
    // writing), and then the output ends.
    void endWhenQuiet(std::chrono::milliseconds quiet, size_t limit);
    // Stops reading and waits for the thread to stop reading, which at most finishes a read under way;
    // what was read and not taken is dropped. The thread then closes the descriptor and ends, waited
    // for by nobody.
    void stop();
    // Bytes read and not yet taken.
    size_t waitingBytes() const;

private:
    // The thread: reads until the output ends, waits to be stopped, tells `stopped`, closes the
    // descriptor.
    void run(std::promise<void> stopped);
    void readLoop();
    // Waits while the bound is reached; false once stopped. Gives the poll's timeout.
    bool waitForRoom(int &timeoutMs);
    bool readOnce(std::vector<uint8_t> &buffer, int timeoutMs);
    void push(const uint8_t *bytes, size_t count);
    void finish();

    const int fd_;
    const size_t chunkSize_;
    const size_t bound_;
    const std::function<void()> wake_;
    int wakeFd_ = -1;
    std::thread thread_;
    // Told by the thread once it touches nothing of the reader any more.
    std::future<void> threadStopped_;

    mutable std::mutex mutex_;
    std::condition_variable room_;
    // Guarded by mutex_.
    std::deque<std::vector<uint8_t>> chunks_;
    size_t waitingBytes_ = 0;
    bool paused_ = false;
    bool ended_ = false;
    bool stopping_ = false;
    bool wakeAsked_ = true;
    bool endRequested_ = false;
    std::chrono::milliseconds quiet_{0};
    size_t limitAfterEnd_ = 0;
    size_t readAfterEnd_ = 0;
};

} // namespace kestrix
