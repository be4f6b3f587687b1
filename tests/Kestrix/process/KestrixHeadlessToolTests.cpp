/*
 * Runs the built headless tool, at the path in KESTRIX_HEADLESS, through popen against files of
 * recorded bytes or real commands. It checks the exit status and the trimmed screen rows printed
 * on standard output. It also checks the history, resizing, the state JSON and replies files, and
 * where diagnostics go. Each test works in a temporary directory named after the process id, which
 * TearDown removes.
 */
#include "Kestrix/model/Base64.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// status is the exit code, or -1 when the tool did not exit normally.
struct ToolResult {
    int status;
    std::string output;
};

// Runs the tool with the arguments (single-quoted for the shell) and collects its standard output, or
// its standard error alone when asked.
enum class Stream { output, errors };
// Each argument is single-quoted, and any quote inside it is written as '\'' (close, escaped
// quote, reopen). So it's becomes 'it'\''s'.
ToolResult runTool(const std::vector<std::string> &arguments, Stream stream = Stream::output)
{
    std::string command = KESTRIX_HEADLESS;
    for (const auto &argument : arguments) {
        std::string quoted = "'";
        for (char c : argument) {
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        }
        command += " " + quoted + "'";
    }
    if (stream == Stream::errors) {
        // The order matters: 2>&1 first points standard error at the pipe, and then >/dev/null
        // drops standard output, so only the errors are read.
        command += " 2>&1 >/dev/null";
    }
    FILE *pipe = ::popen(command.c_str(), "r");
    std::string output;
    char buffer[4096];
    // fread returns 0 at end of input, which ends the loop.
    while (size_t count = std::fread(buffer, 1, sizeof buffer, pipe)) {
        output.append(buffer, count);
    }
    // pclose returns the wait status, which the WIFEXITED and WEXITSTATUS macros then decode.
    int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

std::string readFile(const fs::path &path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

class KestrixHeadlessTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id in the name keeps runs in different processes apart.
        directory = fs::temp_directory_path() / ("kestrix-headless-" + std::to_string(::getpid()));
        fs::create_directories(directory);
    }
    void TearDown() override { fs::remove_all(directory); }

    std::string recording(const std::string &bytes)
    {
        // Every call writes to the same "stream" path, so the latest recording replaces the
        // earlier one.
        auto path = directory / "stream";
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

    fs::path directory;
};

TEST_F(KestrixHeadlessTool, FeedPrintsExactlyTheScreenRowsTrimmed)
{
    // The UTF-8 character is split across one-byte chunks.
    std::string stream = recording("abc   \r\nd\xc3\xa9"
                                   "f");
    // Both chunk sizes have to give the same screen. With 1, the two bytes of the accented letter
    // arrive in separate chunks. The third of the 3 rows is blank, which gives the final empty
    // line.
    for (const char *chunk : {"4096", "1"}) {
        auto result = runTool({"--size", "10x3", "--chunk", chunk, "--feed", stream});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.output, "abc\nd\xc3\xa9"
                                 "f\n\n")
            << "chunk " << chunk;
    }
}

TEST_F(KestrixHeadlessTool, HistoryPrintsTheScrollbackBeforeTheScreen)
{
    std::string stream = recording("1\r\n2\r\n3\r\n4\r\n5");
    EXPECT_EQ(runTool({"--size", "10x3", "--feed", stream}).output, "3\n4\n5\n");
    EXPECT_EQ(runTool({"--size", "10x3", "--history", "--feed", stream}).output, "1\n2\n3\n4\n5\n");
    EXPECT_EQ(runTool({"--size", "10x3", "--scrollback", "1", "--history", "--feed", stream}).output,
              "2\n3\n4\n5\n");
}

TEST_F(KestrixHeadlessTool, StateHoldsCursorScreenAndTitle)
{
    std::string stream = recording("\x1b]2;say \"hi\"\x07line\r\nab");
    auto state = directory / "state.json";
    auto result = runTool({"--size", "20x4", "--state", state.string(), "--feed", stream});
    EXPECT_EQ(result.status, 0);
    // After "ab" on the second line, the cursor is at column 2 of row 1. The quotes in the title
    // are escaped in the JSON.
    EXPECT_EQ(readFile(state), "{\"cursorColumn\": 2, \"cursorRow\": 1, \"alternateScreen\": false, "
                               "\"title\": \"say \\\"hi\\\"\"}\n");
}

TEST_F(KestrixHeadlessTool, RepliesFileHoldsEveryByteSentToTheHost)
{
    std::string stream = recording("ab\x1b[6n\x1b[c");
    auto replies = directory / "replies";
    EXPECT_EQ(runTool({"--replies", replies.string(), "--feed", stream}).status, 0);
    std::string sent = readFile(replies);
    // rfind with position 0 tests for a prefix. The cursor report comes first, row 1 and column 3
    // after "ab", then the start of the attributes reply, which ends in 'c'.
    EXPECT_EQ(sent.rfind("\x1b[1;3R\x1b[?", 0), 0u) << sent;
    EXPECT_EQ(sent.back(), 'c');
}

TEST_F(KestrixHeadlessTool, AFedRecordingNeitherReadsNorDeletesLocalFiles)
{
    // A temporary-file image names its file in base64 and asks for it to be deleted once read.
    const fs::path image = directory / "kestrix-image";
    std::ofstream(image, std::ios::binary) << std::string("\x01\x02\x03\x04", 4);
    const std::string path = image.string();
    // The file's path is the base64 payload of the image command.
    const std::string named =
        kestrix::Base64::encode({reinterpret_cast<const uint8_t *>(path.data()), path.size()});
    auto replies = directory / "replies";
    std::string stream = recording("\x1b_Ga=T,i=7,t=t,s=1,v=1;" + named + "\x1b\\");
    EXPECT_EQ(runTool({"--replies", replies.string(), "--feed", stream}).status, 0);
    // The tool answers with EPERM and leaves the file where it was.
    EXPECT_NE(readFile(replies).find("EPERM"), std::string::npos) << readFile(replies);
    EXPECT_TRUE(fs::exists(image));
}

TEST_F(KestrixHeadlessTool, RunsACommandUntilItExits)
{
    auto replies = directory / "replies";
    auto result = runTool({"--size", "20x4", "--replies", replies.string(), "--", "sh", "-c",
                           "printf 'a\\tb\\r\\n'; stty size; printf '%s' \"$0\""});
    EXPECT_EQ(result.status, 0);
    // $0 of "sh -c" is "sh". Four rows give "a       b" with b at column 8, then the size "4 20"
    // in rows-then-columns order, then "sh" and a blank row. The replies file exists even though
    // nothing was sent.
    EXPECT_EQ(result.output, "a       b\n4 20\nsh\n\n");
    EXPECT_TRUE(fs::exists(replies));
}

TEST_F(KestrixHeadlessTool, ResizesReWrapTheProgramsLongLine)
{
    const std::vector<std::string> program = {"--", "sh", "-c",
                                              "printf 'abcdefghijklmnopqrstuvwxyz0123456789\\r\\n$'"};
    auto sized = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.end(), program.begin(), program.end());
        return runTool(arguments).output;
    };
    // The 36 characters at 10 columns split into 10, 10, 10 and 6. Then come "$" and one blank
    // row, which fill the 6 rows. Widening rejoins them: at 20 columns the split is 20 and 16, and
    // at 40 columns they fit on one line.
    EXPECT_EQ(sized({"--size", "10x6"}), "abcdefghij\nklmnopqrst\nuvwxyz0123\n456789\n$\n\n");
    EXPECT_EQ(sized({"--size", "10x6", "--resize", "20x6"}),
              "abcdefghijklmnopqrst\nuvwxyz0123456789\n$\n\n\n\n");
    EXPECT_EQ(sized({"--size", "10x6", "--resize", "40x3"}), "abcdefghijklmnopqrstuvwxyz0123456789\n$\n\n");
    EXPECT_EQ(sized({"--size", "20x4", "--resize", "8x4", "--history"}),
              "abcdefgh\nijklmnop\nqrstuvwx\nyz012345\n6789\n$\n");
}

TEST_F(KestrixHeadlessTool, DiagnosticsGoToStandardErrorNotIntoTheScreen)
{
    std::string stream = recording("\x1b[53ma\x1b[999;1tb\x1b[?9999hc");
    // The unknown sequences draw nothing, so only "abc" reaches the screen, and the warning goes
    // to standard error.
    EXPECT_EQ(runTool({"--size", "10x2", "--feed", stream}).output, "abc\n\n");
    auto errors = runTool({"--size", "10x2", "--feed", stream}, Stream::errors).output;
    EXPECT_NE(errors.find("Unknown SGR attribute"), std::string::npos) << errors;
}

TEST_F(KestrixHeadlessTool, RefusesUnclearArguments)
{
    // These are refused with status 2: no arguments, a malformed size, a zero size, a resize to
    // one column, a zero chunk, --feed together with a command, and an unknown option. A feed file
    // that does not exist gives status 1 instead.
    for (const auto &arguments : std::vector<std::vector<std::string>>{
             {},
             {"--size", "80by25", "--", "true"},
             {"--size", "0x25", "--", "true"},
             {"--resize", "1x25", "--", "true"},
             {"--chunk", "0", "--feed", "x"},
             {"--feed", "x", "--", "true"},
             {"--bogus"},
         }) {
        EXPECT_EQ(runTool(arguments).status, 2);
    }
    EXPECT_EQ(runTool({"--feed", (directory / "missing").string()}).status, 1);
}

} // namespace
