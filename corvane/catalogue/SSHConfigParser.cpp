#include "corvane/catalogue/SSHConfigParser.h"

#include "corvane/catalogue/SSHConfigFiles.h"
#include "corvane/catalogue/SSHConfigLines.h"
#include "corvane/catalogue/SSHUserHome.h"
#include "corvane/catalogue/ServerProfile.h"
#include "corvane/catalogue/SystemPath.h"

#include <QFileInfo>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <optional>
#include <utility>

namespace corvane {
namespace {

using sshconfiglines::ConfigLine;
using sshconfiglines::parseInteger;
using sshconfiglines::parsePort;
using sshconfiglines::splitLine;
using sshconfiglines::splitLines;
using sshconfiglines::trimmedOfBlanks;

QString expandedIdentityFile(const QString &value, const QString &home)
{
    // Only the "~" itself is replaced, so "~user/key" becomes "<home>user/key".
    if (value.startsWith(QLatin1Char('~'))) {
        return home + value.mid(1);
    }
    return value;
}

// Whether `name` matches one ssh host pattern: "*" stands for any run of characters, "?"
// for one. Greedy with one step back, so a long pattern costs no more than its length times
// the name's.
bool matchesPattern(QStringView name, QStringView pattern)
{
    qsizetype n = 0;
    qsizetype p = 0;
    qsizetype starAt = -1;
    qsizetype nameAtStar = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == QLatin1Char('?') || pattern[p] == name[n])) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == QLatin1Char('*')) {
            starAt = p++;
            nameAtStar = n;
        } else if (starAt >= 0) {
            p = starAt + 1;
            n = ++nameAtStar;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == QLatin1Char('*')) {
        ++p;
    }
    return p == pattern.size();
}

// Whether a "host" line's patterns take the host `name`, as ssh decides it for the name it
// is given (lowercased): one pattern matches, and no negated one does.
bool hostLineTakes(const QStringList &patterns, const QString &name)
{
    const QString host = name.toLower();
    bool taken = false;
    for (const QString &pattern : patterns) {
        const bool negated = pattern.startsWith(QLatin1Char('!'));
        if (matchesPattern(host, negated ? QStringView(pattern).mid(1) : QStringView(pattern))) {
            if (negated) {
                return false;
            }
            taken = true;
        }
    }
    return taken;
}

// The lines of one "host" or "match" line's block. Like ssh, the block's first value of a
// keyword is the one that counts.
struct HostBlock {
    QString home;
    QStringList names;
    SSHConfigParser::RawHost settings;
    QSet<QString> keywordsSeen;
    // The patterns of each host block an "include" inside it brought this block in through:
    // ssh reads such a block only for names every one of them takes. An empty list takes none.
    std::vector<QStringList> conditions;
    // What this block adds to the conditions of a file it includes; nothing for "match all".
    std::optional<QStringList> includeCondition;

    void apply(const QString &keyword, const QString &value)
    {
        if (keywordsSeen.contains(keyword)) {
            return;
        }
        if (keyword == u"hostname") {
            settings.hostname = value;
        } else if (keyword == u"user") {
            settings.user = value;
        } else if (keyword == u"port") {
            const std::optional<int64_t> port = parsePort(value);
            // ssh refuses the whole file over it; the import says so rather than take port 22.
            settings.port = port.value_or(0);
            settings.refusedPort = port && *port != 0 ? QString() : value;
        } else if (keyword == u"identityfile") {
            settings.identityFile = expandedIdentityFile(value, home);
        } else if (keyword == u"proxyjump") {
            settings.proxyJump = value;
        } else if (keyword == u"serveraliveinterval") {
            settings.serverAliveInterval = parseInteger(value).value_or(0);
        } else {
            return;
        }
        keywordsSeen.insert(keyword);
    }

    // One host for each name of the line that ssh reads this block for, all with its values.
    void appendHostsTo(std::vector<SSHConfigParser::RawHost> &hosts) const
    {
        for (const QString &name : names) {
            const bool read = std::ranges::all_of(
                conditions, [&](const QStringList &patterns) { return hostLineTakes(patterns, name); });
            if (read) {
                SSHConfigParser::RawHost host = settings;
                host.alias = name;
                hosts.push_back(std::move(host));
            }
        }
    }
};

// Whether a match line's criteria are "all" alone, which ssh takes for every host.
bool matchesEveryHost(const std::optional<QStringList> &criteria)
{
    return criteria && criteria->size() == 1 && criteria->first().compare(u"all", Qt::CaseInsensitive) == 0;
}

// Reads configuration text into host blocks, and, when it follows "include", the files it
// names in their place, within the bounds against a hostile file.
class ConfigWalker {
public:
    // `home` is what "~" means for identity files; `includeHome` for include paths (empty:
    // glob's own, as ssh's).
    ConfigWalker(QString home, bool followsIncludes, QString includeHome = {})
        : home_(std::move(home))
        , includeHome_(std::move(includeHome))
        , followsIncludes_(followsIncludes)
    {
    }

    // Where text is read: its file, how deep in includes, the block its first lines belong
    // to and the conditions of the blocks it starts.
    struct Place {
        QString path;
        int64_t depth = 0;
        std::optional<size_t> enclosing;
        std::vector<QStringList> conditions;
    };

    void walkFile(const QString &path, const QString &text) { walkIncluded(path, text, {path, 0, {}, {}}); }

    void walkText(const QString &text, const Place &place)
    {
        std::optional<size_t> current = place.enclosing;
        for (const QString &rawLine : splitLines(text)) {
            const QString line = trimmedOfBlanks(rawLine);
            if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) {
                continue;
            }
            const ConfigLine config = splitLine(line);
            if (config.keyword == u"host" || config.keyword == u"match") {
                current = startBlock(config, place.conditions);
            } else if (config.keyword == u"include") {
                if (followsIncludes_ && config.arguments) {
                    include(*config.arguments, innerPlace(place, current));
                }
            } else if (current && config.arguments && !config.arguments->isEmpty()) {
                blocks_[*current].apply(config.keyword, config.arguments->first());
            }
        }
    }

    SSHConfigParser::ConfigRead finish() &&
    {
        for (const HostBlock &block : blocks_) {
            block.appendHostsTo(read_.hosts);
        }
        return std::move(read_);
    }

private:
    size_t startBlock(const ConfigLine &config, const std::vector<QStringList> &conditions)
    {
        HostBlock block{home_, {}, {}, {}, conditions, QStringList()};
        if (config.keyword == u"host") {
            for (const QString &name : config.arguments.value_or(QStringList())) {
                if (!name.isEmpty()) {
                    block.names.append(name);
                }
            }
            block.includeCondition = block.names;
        } else if (matchesEveryHost(config.arguments)) {
            block.includeCondition.reset();
        }
        blocks_.push_back(std::move(block));
        return blocks_.size() - 1;
    }

    // A file included at this point: its first lines belong to the current block, and its own
    // blocks are read by ssh only when that block is.
    Place innerPlace(const Place &place, std::optional<size_t> current) const
    {
        Place inner{{}, place.depth + 1, current, place.conditions};
        if (current) {
            const HostBlock &block = blocks_[*current];
            inner.conditions = block.conditions;
            if (block.includeCondition) {
                inner.conditions.push_back(*block.includeCondition);
            }
        }
        return inner;
    }

    void include(const QStringList &arguments, const Place &inner)
    {
        for (const QString &argument : arguments) {
            if (argument.isEmpty()) {
                continue;
            }
            if (++includeArguments_ > SSHConfigParser::maximumIncludeArguments) {
                noteUnread(argument,
                           QStringLiteral("Calvero follows at most %1 include paths.")
                               .arg(SSHConfigParser::maximumIncludeArguments),
                           true);
                continue;
            }
            const sshconfigfiles::IncludedPaths paths = sshconfigfiles::includedPaths(argument, includeHome_);
            if (paths.failed) {
                noteUnread(argument, QStringLiteral("Its wildcards couldn’t be expanded."), false);
            }
            for (const QString &name : paths.unnamable) {
                noteUnread(name, QStringLiteral("Its name isn’t UTF-8 text."), true);
            }
            for (const QString &path : paths.paths) {
                Place place = inner;
                place.path = path;
                readIncluded(place);
            }
        }
    }

    void readIncluded(const Place &place)
    {
        const QFileInfo info(place.path);
        // ssh passes over a name that leads nowhere, and reads nothing from a folder.
        if (!info.exists() || info.isDir()) {
            return;
        }
        if (place.depth > SSHConfigParser::maximumIncludeDepth) {
            noteUnread(place.path,
                       QStringLiteral("It is included more than %1 files deep.")
                           .arg(SSHConfigParser::maximumIncludeDepth),
                       true);
            return;
        }
        if (includeStack_.contains(info.canonicalFilePath())) {
            noteUnread(place.path, QStringLiteral("It includes itself, or a file that includes it."), false);
            return;
        }
        if (read_.includedFiles.size() >= SSHConfigParser::maximumIncludedFiles) {
            noteUnread(place.path,
                       QStringLiteral("Calvero reads at most %1 included files.")
                           .arg(SSHConfigParser::maximumIncludedFiles),
                       true);
            return;
        }
        if (info.isFile() && info.size() > bytesLeft_) {
            noteUnread(place.path,
                       QStringLiteral("The files read would together be larger than %1 MB.")
                           .arg(SSHConfigParser::maximumConfigBytes / (1024 * 1024)),
                       true);
            return;
        }
        const sshconfigfiles::ConfigText text =
            sshconfigfiles::readConfigText(place.path, SSHConfigParser::maximumConfigBytes);
        if (!text.text) {
            noteUnread(place.path, text.failure, !text.unopenable);
            return;
        }
        read_.includedFiles.append(place.path);
        walkIncluded(place.path, *text.text, place);
    }

    void walkIncluded(const QString &path, const QString &text, const Place &place)
    {
        bytesLeft_ -= text.size();
        noteWhatSshWouldDoOtherwise(path, text);
        includeStack_.append(QFileInfo(path).canonicalFilePath());
        walkText(text, place);
        includeStack_.removeLast();
    }

    // ssh splits a file at line feeds only: seen so, the first line that may run a command,
    // and each include line whose files ssh may find otherwise than this walk does.
    void noteWhatSshWouldDoOtherwise(const QString &path, const QString &text)
    {
        int64_t number = 0;
        for (const QStringView line : QStringView(text).tokenize(QLatin1Char('\n'))) {
            ++number;
            if (!read_.commandLine && sshconfigfiles::mayRunCommandWhenRead(line)) {
                read_.commandLine = SSHConfigParser::CommandLine{path, number};
            }
            if (followsIncludes_ && sshconfigfiles::mayIncludeOtherwise(line)) {
                noteUnread(
                    path,
                    QStringLiteral("Line %1 includes files in a way ssh may read otherwise.").arg(number),
                    true);
            }
        }
    }

    void noteUnread(const QString &path, const QString &reason, bool sshReadsIt)
    {
        ++read_.unreadFileCount;
        read_.sshReadsUnseenText = read_.sshReadsUnseenText || sshReadsIt;
        if (read_.unreadFiles.size() < SSHConfigParser::keptUnreadFiles) {
            read_.unreadFiles.push_back({path, reason});
        }
    }

    QString home_;
    QString includeHome_;
    bool followsIncludes_;
    std::vector<HostBlock> blocks_;
    SSHConfigParser::ConfigRead read_;
    QStringList includeStack_; // the files being read, as their canonical paths, outermost first
    qint64 bytesLeft_ = SSHConfigParser::maximumConfigBytes;
    int64_t includeArguments_ = 0;
};

} // namespace

std::vector<SSHConfigParser::RawHost> SSHConfigParser::parse(const QString &text) const
{
    ConfigWalker walker(home(), false);
    walker.walkText(text, {});
    return std::move(walker).finish().hosts;
}

SSHConfigParser::SSHConfigParser(QString homeDirectory)
    : homeDirectory_(std::move(homeDirectory))
{
}

QString SSHConfigParser::home() const
{
    return homeDirectory_.isEmpty() ? sshUserHome() : homeDirectory_;
}

QString SSHConfigParser::defaultConfigPath() const
{
    return sshUserConfigPath(home());
}

SSHConfigParser::ConfigRead SSHConfigParser::readDefaultConfig() const
{
    if (homeDirectory_.isEmpty()) {
        if (const QByteArray home = sshUserHomeBytes(); !systemPathText(home)) {
            throw SSHConfigReadError(
                QStringLiteral("Your home folder %1 is named in bytes that are not UTF-8 text, "
                               "so Calvero can’t read the ssh configuration in it.")
                    .arg(shownSystemPath(home)));
        }
    }
    const QString path = defaultConfigPath();
    if (!QFileInfo::exists(path)) {
        ConfigRead missing;
        missing.fileMissing = true;
        return missing;
    }
    return readConfigFile(path);
}

SSHConfigParser::ConfigRead SSHConfigParser::readConfigFile(const QString &path) const
{
    sshconfigfiles::ConfigText text = sshconfigfiles::readConfigText(path, maximumConfigBytes);
    if (!text.text) {
        throw SSHConfigReadError(text.failure);
    }
    // Include paths name the home as "~"; a parser given a home of its own reads them there.
    ConfigWalker walker(home(), true, homeDirectory_);
    walker.walkFile(path, *text.text);
    return std::move(walker).finish();
}

std::vector<SSHConfigParser::RawHost> SSHConfigParser::loadDefaultConfig() const
{
    return readDefaultConfig().hosts;
}

std::vector<SSHConfigParser::RawHost> SSHConfigParser::loadConfigFile(const QString &path) const
{
    return readConfigFile(path).hosts;
}

bool SSHConfigParser::isHostPattern(const QString &alias)
{
    return alias.contains(QLatin1Char('*')) || alias.contains(QLatin1Char('?')) ||
           alias.startsWith(QLatin1Char('!'));
}

std::vector<std::shared_ptr<ServerProfile>> SSHConfigParser::makeProfiles(const std::vector<RawHost> &hosts,
                                                                          const QString &group) const
{
    std::vector<std::shared_ptr<ServerProfile>> profiles;
    for (const RawHost &host : hosts) {
        // A pattern ("*", "web-?", "!old") holds settings for hosts that match it, not a server.
        if (isHostPattern(host.alias)) {
            continue;
        }
        profiles.push_back(std::make_shared<ServerProfile>(
            host.alias, host.alias, host.hostname, host.port, host.user, ServerEnvironment::development,
            group, QStringList(), QString(), QString(), host.identityFile, false, 0));
    }
    return profiles;
}

} // namespace corvane
