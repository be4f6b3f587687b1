#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace corvane {

class ServerProfile;

// The user's ssh client configuration could not be read as UTF-8 text.
class SSHConfigReadError : public std::runtime_error {
public:
    explicit SSHConfigReadError(const QString &message)
        : std::runtime_error(message.toStdString())
        , message_(message)
    {
    }

    const QString &message() const { return message_; }

private:
    QString message_;
};

// Reads host blocks out of an ssh client configuration. It only reads and holds nothing but the
// home directory it works under, so it may run on any thread.
class SSHConfigParser {
public:
    // An empty home is ssh's own: the password database's, not $HOME (`sshUserHome`).
    explicit SSHConfigParser(QString homeDirectory = {});

    // One name of a "host" line with the values of the lines after it.
    struct RawHost {
        QString alias;
        QString hostname;
        QString user;
        // The port as ssh reads it (a number or a service name); 0 when ssh refuses the value.
        int64_t port = 22;
        QString identityFile; // the block's first, with a leading "~" replaced by the home directory
        QString proxyJump;
        int64_t serverAliveInterval = 0;
        // The port's text when ssh refuses it ("abc", "0"); empty otherwise.
        QString refusedPort = {};

        bool operator==(const RawHost &) const = default;
    };

    // A file ssh would read through "include" that was not read here, and why.
    struct UnreadFile {
        QString path;
        QString reason;

        bool operator==(const UnreadFile &) const = default;
    };

    // A line on which ssh, merely reading the file, may run a command ("Match exec").
    struct CommandLine {
        QString path;
        int64_t line = 0; // counted from 1, as ssh counts

        bool operator==(const CommandLine &) const = default;
    };

    // A configuration file read with the files it includes.
    struct ConfigRead {
        // In file order; an included file's hosts stand where it is included.
        std::vector<RawHost> hosts = {};
        bool fileMissing = false;                 // nothing at the path: no hosts, and no error
        QStringList includedFiles = {};           // read through "include", in the order read
        std::vector<UnreadFile> unreadFiles = {}; // the first `keptUnreadFiles` of them
        int64_t unreadFileCount = 0;
        // A file ssh reads was not seen whole here: it may hold lines the import never saw.
        bool sshReadsUnseenText = false;
        std::optional<CommandLine> commandLine = {}; // the first, in the order read
    };

    // Bounds against a hostile file: ssh's own nesting limit, and what the import reads at most.
    static constexpr int64_t maximumIncludeDepth = 16;
    static constexpr int64_t maximumIncludedFiles = 256;
    static constexpr int64_t maximumIncludeArguments = 1024;
    static constexpr qint64 maximumConfigBytes = 16 * 1024 * 1024; // a file, and all together
    static constexpr size_t keptUnreadFiles = 20;

    // The hosts of a configuration text, in file order, read as ssh reads it: each name of a
    // "host" line is a host of its own, quotes group and are dropped, "keyword=value" is
    // understood, a block's first value of a keyword counts, and "match" ends the block.
    // Lines it does not understand are skipped, "include" among them; it never fails.
    std::vector<RawHost> parse(const QString &text) const;

    // The file ssh reads its user configuration from: .ssh/config under the home.
    QString defaultConfigPath() const;

    // The configuration file at `path` and the files it includes, as ssh follows "include":
    // wildcards and "~" expanded, a relative path in ~/.ssh, at most `maximumIncludeDepth`
    // deep, and within a host or match block only for that block. A file that is missing, is
    // no regular file or cannot be read as UTF-8 text throws SSHConfigReadError; an included
    // file that cannot be read is listed in `unreadFiles`.
    ConfigRead readConfigFile(const QString &path) const;

    // The same of the default configuration file, except that a missing one is no error.
    ConfigRead readDefaultConfig() const;

    // The hosts of `readDefaultConfig` and `readConfigFile`.
    std::vector<RawHost> loadDefaultConfig() const;
    std::vector<RawHost> loadConfigFile(const QString &path) const;

    // Whether the alias is a pattern that matches hosts ("*", "?", or a "!" negation) rather
    // than the name of one server.
    static bool isHostPattern(const QString &alias);

    // New, not yet inserted profiles in the development environment, one for each host
    // except patterns. Runs on the main thread.
    std::vector<std::shared_ptr<ServerProfile>> makeProfiles(const std::vector<RawHost> &hosts,
                                                             const QString &group) const;

private:
    QString home() const;

    QString homeDirectory_;
};

} // namespace corvane
