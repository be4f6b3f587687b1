// kestrix-headless: runs a program, or feeds a recorded stream, into a terminal without a view and
// prints the screen. A developer tool for the tests; it is not installed.
//
//   kestrix-headless [--size COLSxROWS] [--scrollback N] [--history] [--replies FILE] [--state FILE]
//                    [--resize COLSxROWS]... -- COMMAND ARG...
//   kestrix-headless [--size COLSxROWS] [--scrollback N] [--history] [--replies FILE] [--state FILE]
//                    [--resize COLSxROWS]... [--chunk N] --feed FILE
//
// Each --resize resizes the terminal, in order, after the program ended or the stream was fed.

#include "Kestrix/process/HeadlessTerminal.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace {

using kestrix::HeadlessTerminal;
using kestrix::Terminal;

// A task queue run by the tool's main thread, which sleeps while nothing is due.
class BlockingTaskQueue final : public kestrix::TaskQueue {
public:
    // Posting with zero delay still goes through the due-time ordering, so an immediate task runs
    // after any earlier task that is already due; among tasks with the same due time, the lower
    // sequence number runs first, which keeps posting order.
    void async(Task task) override { asyncAfter(std::chrono::milliseconds(0), std::move(task)); }

    // The timer id is dropped, so a task posted this way cannot be cancelled.
    void asyncAfter(std::chrono::milliseconds delay, Task task) override
    {
        asyncAfterCancelable(delay, std::move(task));
    }

    // Every kind of posting ends here. The notify comes after the lock is released, so the main
    // thread, which may be asleep in takeNextDue waiting for a later task or for nothing, wakes
    // and can take the mutex at once.
    TimerId asyncAfterCancelable(std::chrono::milliseconds delay, Task task) override
    {
        TimerId id = 0;
        {
            std::lock_guard lock(mutex_);
            // Ids start at 0 and only grow. They are both the cancel handle and the tie-break
            // between tasks due at the same instant.
            id = sequence_++;
            tasks_.push_back({Clock::now() + delay, id, std::move(task)});
        }
        wake_.notify_one();
        return id;
    }

    void cancel(TimerId timer) override
    {
        // Declared before the lock, so it is destroyed after the lock is released. The cancelled
        // task's captured state is then torn down outside the mutex, and anything that teardown
        // posts or cancels does not block on it.
        Task dropped;
        std::lock_guard lock(mutex_);
        // An id that is unknown, already run or already cancelled matches nothing, and cancel does
        // nothing.
        const auto entry = std::ranges::find(tasks_, timer, &Entry::sequence);
        if (entry != tasks_.end()) {
            dropped = std::move(entry->task);
            tasks_.erase(entry);
        }
    }

    // `done` is checked before each task, so the loop stops right after the task that makes it
    // true. If nothing is ever posted and `done` stays false, this blocks forever.
    void runUntil(const std::function<bool()> &done)
    {
        while (!done()) {
            takeNextDue()();
        }
    }

private:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        Clock::time_point due;
        uint64_t sequence;
        Task task;
    };

    // The task is returned and called by runUntil outside the mutex, so a running task can post or
    // cancel others. Each pass looks again for the earliest entry, because a wait can end early: a
    // new task, possibly due sooner, was posted, or the wakeup was spurious.
    Task takeNextDue()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            // This is a linear scan over all pending tasks on every pass, with ties broken by
            // sequence.
            auto next = std::min_element(tasks_.begin(), tasks_.end(), [](const Entry &a, const Entry &b) {
                return std::tie(a.due, a.sequence) < std::tie(b.due, b.sequence);
            });
            if (next != tasks_.end() && next->due <= Clock::now()) {
                Task task = std::move(next->task);
                tasks_.erase(next);
                return task;
            }
            if (next == tasks_.end()) {
                wake_.wait(lock);
            } else {
                // For example, the next task is due in 30 ms and another thread posts a zero-delay
                // task 10 ms into the wait. The notify ends the wait, and the next pass finds and
                // returns the new task.
                wake_.wait_until(lock, next->due);
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Entry> tasks_;
    uint64_t sequence_ = 0;
};

// Keeps every byte the terminal sends to the host.
class RecordingHeadlessTerminal final : public HeadlessTerminal {
public:
    using HeadlessTerminal::HeadlessTerminal;

    // The bytes are kept before being passed on, so replies the terminal generates on its own
    // reach both the file and the host.
    void terminalSendToHost(Terminal &source, std::span<const uint8_t> data) override
    {
        replies.append(data.begin(), data.end());
        HeadlessTerminal::terminalSendToHost(source, data);
    }

    std::string replies;
};

// Without flags the terminal is 80x25, a fed file is read 4096 bytes at a time, and the terminal's
// own scrollback default is kept.
struct Options {
    int64_t cols = 80;
    int64_t rows = 25;
    std::optional<int64_t> scrollback;
    bool history = false;
    std::optional<std::string> repliesPath;
    std::optional<std::string> statePath;
    std::optional<std::string> feedPath;
    size_t chunk = 4096;
    std::vector<std::pair<int64_t, int64_t>> resizes;
    std::vector<std::string> command;
};

[[noreturn]] void usage(const std::string &problem)
{
    std::cerr << "kestrix-headless: " << problem << "\n"
              << "usage: kestrix-headless [--size COLSxROWS] [--scrollback N] [--history] [--replies FILE]\n"
              << "                        [--state FILE] [--resize COLSxROWS]... -- COMMAND ARG...\n"
              << "       kestrix-headless [--size COLSxROWS] [--scrollback N] [--history] [--replies FILE]\n"
              << "                        [--state FILE] [--resize COLSxROWS]... [--chunk N] --feed FILE\n";
    std::exit(2);
}

// Accepts only a whole decimal number within [minimum, maximum], both ends included. A leading
// '+', spaces or trailing characters fail: "40x" stops before 'x', and the end check rejects it.
// Any failure exits through usage.
int64_t parseCount(std::string_view text, int64_t minimum, int64_t maximum, const std::string &what)
{
    int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < minimum || value > maximum) {
        usage("bad " + what + ": " + std::string(text));
    }
    return value;
}

std::pair<int64_t, int64_t> parseSize(const std::string &size)
{
    auto x = size.find('x');
    if (x == std::string::npos) {
        usage("bad size: " + size);
    }
    // "120x40" splits at index 3 into "120" and "40". "x40" leaves an empty column part, which
    // from_chars rejects. Columns must be at least 2, rows at least 1.
    return {parseCount(std::string_view(size).substr(0, x), 2, 4096, "size"),
            parseCount(std::string_view(size).substr(x + 1), 1, 4096, "size")};
}

Options parseArguments(int argc, char **argv)
{
    Options options;
    int i = 1;
    // Advances `i` onto the flag's value, so the loop's own increment then moves to the next flag.
    auto value = [&](const std::string &flag) -> std::string {
        if (i + 1 >= argc) {
            usage(flag + " needs a value");
        }
        return argv[++i];
    };
    for (; i < argc; ++i) {
        std::string argument = argv[i];
        // Everything after "--" belongs to the command, even arguments that look like this tool's
        // flags.
        if (argument == "--") {
            options.command.assign(argv + i + 1, argv + argc);
            break;
        } else if (argument == "--size") {
            // A repeated --size keeps only the last one, while each --resize is added to the list.
            std::tie(options.cols, options.rows) = parseSize(value(argument));
        } else if (argument == "--resize") {
            options.resizes.push_back(parseSize(value(argument)));
        } else if (argument == "--scrollback") {
            options.scrollback = parseCount(value(argument), 0, 10000000, "scrollback");
        } else if (argument == "--history") {
            options.history = true;
        } else if (argument == "--replies") {
            options.repliesPath = value(argument);
        } else if (argument == "--state") {
            options.statePath = value(argument);
        } else if (argument == "--feed") {
            options.feedPath = value(argument);
        } else if (argument == "--chunk") {
            options.chunk = static_cast<size_t>(parseCount(value(argument), 1, 1 << 30, "chunk"));
        } else {
            usage("unknown option " + argument);
        }
    }
    // Exactly one source is allowed. Both or neither is refused, and a bare "--" with nothing
    // after it counts as no command.
    if (options.feedPath.has_value() == !options.command.empty()) {
        usage("give either --feed FILE or -- COMMAND");
    }
    return options;
}

// The command as a path: names without a slash are looked up on PATH, as a shell would.
std::string resolveCommand(const std::string &name)
{
    // A name containing a slash is used as given, relative to the working directory.
    if (name.find('/') != std::string::npos) {
        return name;
    }
    const char *path = std::getenv("PATH");
    std::stringstream directories(path ? path : "/usr/local/bin:/usr/bin:/bin");
    std::string directory;
    while (std::getline(directories, directory, ':')) {
        // An empty PATH entry means the current directory, so "/bin::/usr/bin" also tries
        // "./name".
        std::string candidate = (directory.empty() ? "." : directory) + "/" + name;
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return name; // the child then ends with status 127
}

// Output is cut at the terminal's width or the line's stored size, whichever is smaller, and empty
// cells print as spaces. Trailing spaces are dropped. On an all-space line find_last_not_of
// returns npos, npos + 1 wraps to 0, and the whole text is erased, giving "".
std::string lineText(const Terminal &terminal, const kestrix::BufferLine &line)
{
    std::string text;
    for (int64_t col = 0; col < terminal.cols() && col < line.dataSize(); ++col) {
        const kestrix::CharData &cell = line[col];
        if (cell.width == 0) {
            continue; // the right half of a wide character
        }
        text += cell.code == 0 ? " " : terminal.stringForCellCode(cell.code);
    }
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// Without history, output starts at yBase, the top of the visible screen; with history it starts
// at the first stored line. Either way it runs to the last screen row, and rows past the stored
// lines print as empty lines.
void printScreen(std::FILE *out, Terminal &terminal, bool withHistory)
{
    kestrix::Buffer &buffer = *terminal.buffer();
    int64_t first = withHistory ? 0 : buffer.yBase();
    for (int64_t row = first; row < buffer.yBase() + terminal.rows(); ++row) {
        std::string text = row < buffer.lines().count() ? lineText(terminal, buffer.lines()[row]) : "";
        std::fwrite(text.data(), 1, text.size(), out);
        std::fputc('\n', out);
    }
}

std::string jsonString(const std::string &text)
{
    std::string json = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            json += '\\';
            json += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            json += escaped;
        } else {
            json += static_cast<char>(c);
        }
    }
    return json + "\"";
}

// False if the file could not be opened or the write failed.
bool writeFile(const std::string &path, const std::string &content)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    return static_cast<bool>(file);
}

// With a 10000-byte file and chunk 4096, the reads return 4096, 4096 and then a short 1808. The
// short read sets eof and fail, and the loop ends. Ending at eof means the whole file was read;
// any other stream failure reports false.
bool feed(Terminal &terminal, const std::string &path, size_t chunk)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return false;
    }
    std::vector<uint8_t> buffer(chunk);
    while (file) {
        file.read(reinterpret_cast<char *>(buffer.data()), static_cast<std::streamsize>(chunk));
        auto count = static_cast<size_t>(file.gcount());
        if (count > 0) {
            terminal.feedBytes({buffer.data(), count});
        }
    }
    return file.eof();
}

// Standard output carries the screen alone: the engine prints its diagnostics on standard output, so
// the screen gets its own copy of the descriptor and standard output becomes standard error.
std::FILE *takeStandardOutputForTheScreen()
{
    // Output buffered before the switch still goes to the real standard output.
    std::fflush(stdout);
    // The copy is numbered 3 or above, clear of the standard descriptors. It is also
    // close-on-exec, so the started program does not inherit the screen's descriptor.
    const int screen = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (screen < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::perror("kestrix-headless: cannot set up standard output");
        std::exit(1);
    }
    std::FILE *out = ::fdopen(screen, "w");
    if (out == nullptr) {
        std::perror("kestrix-headless: cannot set up standard output");
        std::exit(1);
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    // Bad arguments exit with status 2 here, before any descriptor is changed.
    Options options = parseArguments(argc, argv);
    std::FILE *screenOutput = takeStandardOutputForTheScreen();
    kestrix::TerminalOptions terminalOptions;
    terminalOptions.cols = options.cols;
    terminalOptions.rows = options.rows;
    if (options.scrollback) {
        terminalOptions.scrollback = *options.scrollback;
    }

    BlockingTaskQueue queue;
    bool ended = false;
    // The exit callback only records that the program ended; its exit status is not used.
    RecordingHeadlessTerminal headless(terminalOptions, queue, [&](std::optional<int32_t>) { ended = true; });
    Terminal &terminal = headless.terminal();

    if (options.feedPath) {
        // A recording may come from any host: replaying it must not read or delete files here.
        terminal.setAllowsKittyLocalMedia(false);
        if (!feed(terminal, *options.feedPath, options.chunk)) {
            std::cerr << "kestrix-headless: cannot read " << *options.feedPath << "\n";
            return 1;
        }
    } else {
        // The arguments leave out the command name itself.
        std::vector<std::string> args(options.command.begin() + 1, options.command.end());
        headless.process()->startProcess(resolveCommand(options.command[0]), args, std::nullopt,
                                         options.command[0]);
        if (!headless.process()->running()) {
            std::cerr << "kestrix-headless: cannot start " << options.command[0] << "\n";
            return 1;
        }
        // Tasks posted by the engine and the process run on this thread until the exit callback
        // sets `ended`.
        queue.runUntil([&] { return ended; });
    }

    // Resizes apply in the order given, to the final state, so a later one sees the result of an
    // earlier one.
    for (const auto &[cols, rows] : options.resizes) {
        terminal.resizeScreen(cols, rows);
    }
    printScreen(screenOutput, terminal, options.history);
    // fclose flushes the buffered screen, so a failed write is caught here.
    if (std::fclose(screenOutput) != 0) {
        std::perror("kestrix-headless: cannot write the screen");
        return 1;
    }
    // The replies file and the state file are written only after the screen was printed
    // successfully.
    if (options.repliesPath && !writeFile(*options.repliesPath, headless.replies)) {
        std::cerr << "kestrix-headless: cannot write " << *options.repliesPath << "\n";
        return 1;
    }
    if (options.statePath) {
        auto [col, row] = terminal.cursorPosition();
        std::string state =
            "{\"cursorColumn\": " + std::to_string(col) + ", \"cursorRow\": " + std::to_string(row) +
            ", \"alternateScreen\": " + (terminal.isAlternateBufferActive() ? "true" : "false") +
            ", \"title\": " + jsonString(terminal.terminalTitle()) + "}\n";
        if (!writeFile(*options.statePath, state)) {
            std::cerr << "kestrix-headless: cannot write " << *options.statePath << "\n";
            return 1;
        }
    }
    return 0;
}
