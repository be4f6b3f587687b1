/*
 * Tests SSHConfigParser against the way ssh itself reads its client config. A TemporaryHome gives
 * each test its own home directory and a parser rooted there, so the default config, tilde
 * expansion and relative Include paths all resolve inside it. Table-driven cases cover plain text
 * parsing (parse), loading files and their errors (loadDefaultConfig, loadConfigFile), following
 * Include with its bounds and reporting unread files and command-running Match lines
 * (readDefaultConfig), and turning hosts into profiles (makeProfiles). The host helper builds
 * expected RawHost values with ssh's defaults filled in.
 */
#include "corvane/catalogue/SSHConfigParser.h"
#include "corvane/catalogue/ServerProfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {
namespace {

using RawHost = SSHConfigParser::RawHost;

// A fresh home directory for the life of the test, and a parser that works under it.
class TemporaryHome {
public:
    // The directory is removed when the TemporaryHome is destroyed, so paths from it are valid
    // only while it lives.
    QString path() const { return directory_.path(); }
    // Each call makes a new parser bound to this home, which it uses for ~ and for the default
    // .ssh/config.
    SSHConfigParser parser() const { return SSHConfigParser(path()); }

    void writeConfig(const QByteArray &bytes) const { write(".ssh/config", bytes); }

    // A file under the home; "{home}" in its bytes stands for the home's path.
    void write(const QString &relativePath, QByteArray bytes) const
    {
        // Parent directories are made first, so nested paths such as .ssh/conf.d/a.conf can be
        // written in one call.
        const QString filePath = path() + QLatin1Char('/') + relativePath;
        QDir().mkpath(QFileInfo(filePath).path());
        QFile file(filePath);
        // ASSERT_TRUE in a void function returns only from write, so a failed open skips the write
        // while the test itself goes on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The substitution works on raw bytes, with the path encoded for the file system, so
        // include lines can name absolute locations inside the temporary home.
        file.write(bytes.replace("{home}", QFile::encodeName(path())));
    }

private:
    QTemporaryDir directory_;
};

// The defaults mirror an unset block (port 22, interval 0, empty strings), so a case lists only
// what its text sets.
RawHost host(const char *alias, const char *hostname = "", const char *user = "", int64_t port = 22,
             const char *identityFile = "", const char *proxyJump = "", int64_t serverAliveInterval = 0,
             const char *refusedPort = "")
{
    // Fields follow RawHost's declaration order: alias, host name, user, port, identity file,
    // proxy jump, keep-alive interval, then the text of a refused port.
    return RawHost{QString::fromUtf8(alias),
                   QString::fromUtf8(hostname),
                   QString::fromUtf8(user),
                   port,
                   QString::fromUtf8(identityFile),
                   QString::fromUtf8(proxyJump),
                   serverAliveInterval,
                   QString::fromUtf8(refusedPort)};
}

// A host whose port ssh refuses: the port is 0 and its text is kept.
RawHost refusedPortHost(const char *alias, const char *portText)
{
    // Port 0 together with non-empty text marks a refusal, keeping it apart from a real numeric
    // port.
    return host(alias, "", "", 0, "", "", 0, portText);
}

// One parse case holds a label printed on failure, the config text, and the hosts parse must
// return, in order.
struct ParseCase {
    const char *name;
    const char *text;
    std::vector<RawHost> hosts;
};

std::vector<ParseCase> parseCases()
{
    // Worked values from the cases: "Port ssh" reads as 22, so host a equals a host with no Port
    // line, and "Port http" reads as 80. "Port -9223372036854775808" fits in int64_t and is kept,
    // while the same digits without a sign overflow by one and are refused. "Host a b #c d" yields
    // only a and b. A Host line with no name yields no host, and the lines after it are dropped.
    return {
        {"empty text", "", {}},
        {"only comments and blanks", "# a comment\n\n   \t\n  # indented comment\n", {}},
        {"keywords before the first host are ignored", "User root\nPort 2200\nHost web\n", {host("web")}},
        {"all keywords",
         "Host web\n  HostName 10.0.0.5\n  User deploy\n  Port 2222\n  ProxyJump bastion\n"
         "  ServerAliveInterval 60\n",
         {host("web", "10.0.0.5", "deploy", 2222, "", "bastion", 60)}},
        {"blocks in file order",
         "Host a\nHostName a.example\nHost b\nHostName b.example\n",
         {host("a", "a.example"), host("b", "b.example")}},
        {"mixed-case keywords, values keep their case",
         "HOST Web\nhOsTnAmE Web.Example.COM\nUSER Admin\n",
         {host("Web", "Web.Example.COM", "Admin")}},
        {"a service name is its port, as ssh reads it",
         "Host a\nPort ssh\nHost b\nPort http\n",
         {host("a"), host("b", "", "", 80)}},
        {"a port ssh refuses is kept as text, never taken for 22",
         "Host a\nPort abc\nHost b\nPort 0\nHost c\nPort 22abc\n",
         {refusedPortHost("a", "abc"), refusedPortHost("b", "0"), refusedPortHost("c", "22abc")}},
        {"a word that begins with a hash ends the line",
         "Host a b #c d\nPort 2222 # custom\n",
         {host("a", "", "", 2222), host("b", "", "", 2222)}},
        {"a hash later in a line belongs to the value", "Host a\nHostName h#1\n", {host("a", "h#1")}},
        {"ports out of range are kept",
         "Host a\nPort -1\nHost b\nPort +70000\n",
         {host("a", "", "", -1), host("b", "", "", 70000)}},
        {"ports beyond 64 bits are refused",
         "Host a\nPort 9223372036854775808\nHost b\nPort -9223372036854775808\n",
         {refusedPortHost("a", "9223372036854775808"), host("b", "", "", INT64_MIN)}},
        {"a sign alone or two signs is no number",
         "Host a\nPort +\nServerAliveInterval --5\nHost b\nServerAliveInterval 0x10\n",
         {refusedPortHost("a", "+"), host("b")}},
        {"the first value of a keyword wins",
         "Host a\nHostName first\nHostName second\nUser u\nUser v\nPort 1\nPort 2\n",
         {host("a", "first", "u", 1)}},
        {"each name of a host line is a host with the block's values",
         "Host alpha beta\n  HostName h\n  User u\nHost\tgamma\t\tdelta  \n",
         {host("alpha", "h", "u"), host("beta", "h", "u"), host("gamma"), host("delta")}},
        {"quotes group and are dropped as ssh drops them",
         "Host \"my server\" 'sq' e'f'g \"\" x\nUser \"some one\"\nHostName \"h\"\n",
         {host("my server", "h", "some one"), host("sq", "h", "some one"), host("efg", "h", "some one"),
          host("x", "h", "some one")}},
        {"a backslash keeps a blank, quote or backslash",
         "Host a\\ b c\\\"d e\\\\f g\\h \"i\\\"j\"\n",
         {host("a b"), host("c\"d"), host("e\\f"), host("g\\h"), host("i\"j")}},
        {"a quote left open makes the line unreadable",
         "Host a\nHostName \"h\nHost \"b\nUser u\n",
         {host("a")}},
        {"an equals sign may join keyword and value",
         "Host=a\nUser=root\nPort = 2200\nHostName =h\nHost = b\n",
         {host("a", "h", "root", 2200), host("b")}},
        {"a host line without a name takes the lines after it", "Host a\nHost\nHostName h\n", {host("a")}},
        {"match ends the block",
         "Host a\nMatch user root\nHostName h\nInclude other\nHost b\nHostName hb\n",
         {host("a"), host("b", "hb")}},
        {"host star is parsed", "Host *\nServerAliveInterval 30\n", {host("*", "", "", 22, "", "", 30)}},
        {"CRLF line ends", "Host a\r\nHostName h\r\nPort 2200\r\n", {host("a", "h", "", 2200)}},
        {"every Unicode newline splits",
         "Host a\x0bHostName h\xc2\x85User u\xe2\x80\xa8Port 7\xe2\x80\xa9Host b\x0c",
         {host("a", "h", "u", 7), host("b")}},
        {"Unicode space separators are blanks",
         "\xe3\x80\x80Host\xc2\xa0"
         "a\xe2\x80\x83"
         "b\xe2\x80\x89\nHostName\xe2\x80\x82h\n",
         {host("a", "h"), host("b", "h")}},
    };
}

TEST(SSHConfigParser, ParsesConfigTextsAsTheClientWouldList)
{
    // A default parser is enough here because no case uses a tilde.
    const SSHConfigParser parser;
    for (const ParseCase &parseCase : parseCases()) {
        // The case name is streamed into the failure message, telling which entry of the table
        // failed.
        EXPECT_EQ(parser.parse(QString::fromUtf8(parseCase.text)), parseCase.hosts) << parseCase.name;
    }
}

TEST(SSHConfigParser, FirstIdentityFileWinsAndTildeBecomesTheHomeDirectory)
{
    const TemporaryHome home;
    const SSHConfigParser parser = home.parser();
    // Host a has two IdentityFile lines, and only the first value counts, as with every keyword.
    const auto hosts =
        parser.parse(QStringLiteral("Host a\nIdentityFile ~/.ssh/id_a\nIdentityFile ~/.ssh/id_b\n"
                                    "Host b\nIdentityFile ~deploy/key\n"
                                    "Host c\nIdentityFile \"~/.ssh/quoted\"\n"
                                    "Host d\nIdentityFile /etc/ssh/key\n"));
    ASSERT_EQ(hosts.size(), 4u);
    EXPECT_EQ(hosts[0].identityFile, home.path() + QStringLiteral("/.ssh/id_a"));
    // Only the tilde is replaced by the home path and the rest is kept as written, so ~deploy/key
    // becomes the home path followed directly by deploy/key.
    EXPECT_EQ(hosts[1].identityFile, home.path() + QStringLiteral("deploy/key"));
    // Quotes are removed before tilde expansion, so a quoted ~/ still expands.
    EXPECT_EQ(hosts[2].identityFile, home.path() + QStringLiteral("/.ssh/quoted"));
    EXPECT_EQ(hosts[3].identityFile, QStringLiteral("/etc/ssh/key"));
}

TEST(SSHConfigParser, DefaultConfigAndTildeAreWhereSshFindsThemWhateverHomeSays)
{
    // ssh reads ~/.ssh/config and expands "~" under the password database's home, not $HOME: a
    // config read elsewhere would import hosts ssh never heard of.
    QTemporaryDir elsewhere;
    // HOME points elsewhere only across construction and the two calls, and it is restored before
    // any check runs, so later tests see the real value.
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", elsewhere.path().toUtf8());
    const SSHConfigParser parser;
    const QString configPath = parser.defaultConfigPath();
    const QString identity = parser.parse("Host a\nIdentityFile ~/.ssh/id_rsa\n").at(0).identityFile;
    qputenv("HOME", savedHome);

    // The expected home comes from the current user's password database entry, which is where ssh
    // looks it up.
    const QString home = QFile::decodeName(::getpwuid(::getuid())->pw_dir);
    EXPECT_EQ(configPath, home + "/.ssh/config");
    EXPECT_FALSE(configPath.startsWith(elsewhere.path()));
    EXPECT_EQ(identity, home + "/.ssh/id_rsa");
}

TEST(SSHConfigParser, MissingDefaultConfigHasNoHosts)
{
    const TemporaryHome home;
    // A missing default config yields an empty list, not an exception.
    EXPECT_TRUE(home.parser().loadDefaultConfig().empty());
}

TEST(SSHConfigParser, LoadsTheDefaultConfigFromTheHomeDirectory)
{
    const TemporaryHome home;
    // The file begins with three bytes ahead of Host, yet the load must still yield exactly one
    // host whose alias matches the bytes given to the host helper.
    home.writeConfig("\xef\xbb\xbfHost caf\xc3\xa9\nHostName h\n");
    EXPECT_EQ(home.parser().loadDefaultConfig(), std::vector<RawHost>{host("caf\xc3\xa9", "h")});
}

TEST(SSHConfigParser, DefaultConfigThatIsNotUtf8IsAnError)
{
    const char *invalid[] = {
        "Host caf\xe9\n",            // Latin-1
        "Host a\xc3\x28\n",          // broken continuation
        "Host \xc0\xaf\n",           // overlong
        "Host \xed\xa0\x80\n",       // encoded surrogate
        "Host \xf4\x90\x80\x80\n",   // beyond U+10FFFF
        "Host a\nHostName \xe2\x82", // truncated at the end
    };
    for (const char *bytes : invalid) {
        // A fresh home for each sample keeps one malformed file from affecting the next.
        const TemporaryHome home;
        home.writeConfig(bytes);
        try {
            home.parser().loadDefaultConfig();
            // Reaching this line means the load returned instead of throwing. Only
            // SSHConfigReadError is caught, so any other exception type also fails the test.
            ADD_FAILURE() << "no error for " << bytes;
        } catch (const SSHConfigReadError &error) {
            // The error text must name the encoding, so the reason for the refusal is visible.
            EXPECT_TRUE(error.message().contains(QStringLiteral("UTF-8"))) << error.message().toStdString();
        }
    }
}

TEST(SSHConfigParser, OversizedDefaultConfigIsAnErrorRatherThanReadWhole)
{
    const TemporaryHome home;
    QByteArray bytes = "Host a\n";
    // The run of '#' makes the file larger than 16 MiB, and the load must refuse it instead of
    // reading it in and parsing comments.
    bytes.append(QByteArray(16 * 1024 * 1024, '#'));
    home.writeConfig(bytes);
    EXPECT_THROW(home.parser().loadDefaultConfig(), SSHConfigReadError);
}

TEST(SSHConfigParser, UnreadableDefaultConfigIsAnError)
{
    const TemporaryHome home;
    // A directory sits where .ssh/config should be, so the path exists but cannot be read as a
    // file.
    QDir(home.path()).mkpath(QStringLiteral(".ssh/config"));
    EXPECT_THROW(home.parser().loadDefaultConfig(), SSHConfigReadError);
}

TEST(SSHConfigParser, LoadsAChosenConfigFile)
{
    const QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("hosts.conf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Host db\nUser admin\n");
    file.close();
    // loadConfigFile takes an explicit path and needs no home, unlike the default-config calls.
    EXPECT_EQ(SSHConfigParser().loadConfigFile(path), std::vector<RawHost>{host("db", "", "admin")});
}

TEST(SSHConfigParser, ChosenFileThatIsMissingOrNoRegularFileIsAnErrorWithoutWaiting)
{
    const QTemporaryDir directory;
    const QString fifo = directory.filePath(QStringLiteral("fifo"));
    // The fifo has no writer, so if the parser opened it for reading, the test would hang instead
    // of failing.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Opening a pipe with no writer would block; it must be refused before that.
    EXPECT_THROW(SSHConfigParser().loadConfigFile(fifo), SSHConfigReadError);
    EXPECT_THROW(SSHConfigParser().loadConfigFile(directory.filePath(QStringLiteral("missing"))),
                 SSHConfigReadError);
    // Passing the directory's own path exercises the not-a-regular-file refusal.
    EXPECT_THROW(SSHConfigParser().loadConfigFile(directory.path()), SSHConfigReadError);
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

// One Include scenario: the files to create, the expected aliases with host names, the files read
// in order, the unread files with text their reason must contain, and whether ssh would read text
// the parser skipped.
struct IncludeCase {
    std::string name;
    Pairs files;                       // under the home
    Pairs hosts;                       // alias, host name
    std::vector<std::string> included; // under the home, in the order read
    Pairs unread = {};                 // under the home, part of the reason
    // True when ssh would read config text that the parser did not read or did not trust.
    bool sshReadsUnseenText = false;
};

// ~/.ssh/config includes f1, which includes f2, and so on to f17.
IncludeCase tooDeepCase()
{
    // f17 is the one file left unread, its reason must mention the limit, and ssh reads beyond
    // what the parser saw.
    IncludeCase c{"includes nest no deeper than ssh lets them",
                  {{".ssh/config", "Include f1\nHost h0\n"}},
                  {},
                  {},
                  {{".ssh/f17", "more than 16"}},
                  true};
    // Each fN includes fN+1 before its own Host line.
    for (int depth = 1; depth <= 17; ++depth) {
        c.files.emplace_back(".ssh/f" + std::to_string(depth), "Include f" + std::to_string(depth + 1) +
                                                                   "\nHost h" + std::to_string(depth) + "\n");
    }
    // Because each include comes before its file's Host line, hosts come out deepest first: h16
    // from f16 down to h0 from the config itself. f17 and its h17 are never read.
    for (int depth = 16; depth >= 0; --depth) {
        c.hosts.emplace_back("h" + std::to_string(depth), "");
    }
    for (int depth = 1; depth <= 16; ++depth) {
        c.included.push_back(".ssh/f" + std::to_string(depth));
    }
    return c;
}

std::vector<IncludeCase> includeCases()
{
    // Worked cases: in byte order B.conf sorts before a.conf, and skipped.txt misses the *.conf
    // pattern. Inside Host web, the included file's leading HostName inner is the block's first
    // value, so it beats the outer line, and its Host db is dropped because the block takes only
    // web. The vertical tab on the first include line leaves that line untrusted, yet one is still
    // read.
    return {
        {"a relative path lies in ~/.ssh, its hosts where it is included",
         {{".ssh/config", "Host a\nHostName ha\nMatch all\nInclude extra\nHost b\n"},
          {".ssh/extra", "Host x\n  HostName hx\n"}},
         {{"a", "ha"}, {"x", "hx"}, {"b", ""}},
         {".ssh/extra"}},
        {"wildcards in byte order and several paths on one line",
         {{".ssh/config", "Include conf.d/*.conf \"{home}/other dir/o\"\n"},
          {".ssh/conf.d/b.conf", "Host b\n"},
          {".ssh/conf.d/a.conf", "Host a\n"},
          {".ssh/conf.d/B.conf", "Host upper\n"},
          {".ssh/conf.d/skipped.txt", "Host skipped\n"},
          {"other dir/o", "Host o\n"}},
         {{"upper", ""}, {"a", ""}, {"b", ""}, {"o", ""}},
         {".ssh/conf.d/B.conf", ".ssh/conf.d/a.conf", ".ssh/conf.d/b.conf", "other dir/o"}},
        {"a tilde is the home, and includes nest",
         {{".ssh/config", "Include ~/one\n"}, {"one", "Include two\nHost one\n"}, {".ssh/two", "Host two\n"}},
         {{"two", ""}, {"one", ""}},
         {"one", ".ssh/two"}},
        {"a name that leads nowhere, or to a folder, is passed over as ssh passes it",
         {{".ssh/config", "Include missing nothing* ~/.ssh/folder\nHost a\n"}, {".ssh/folder/x", "Host x\n"}},
         {{"a", ""}},
         {}},
        {"a file that includes itself is read once",
         {{".ssh/config", "Host a\nMatch all\nInclude config\n"}},
         {{"a", ""}},
         {},
         {{".ssh/config", "includes itself"}}},
        tooDeepCase(),
        {"within a host block, the file's first lines are the block's and its hosts only those the block "
         "takes",
         {{".ssh/config", "Host web\n  Include web.conf\n  HostName outer\n  Port 2022\n"},
          {".ssh/web.conf",
           "User fromInclude\nHostName inner\nHost web\n  Port 2200\nHost db\n  HostName dbh\n"}},
         {{"web", "inner"}, {"web", ""}},
         {".ssh/web.conf"}},
        {"within host patterns, a negated one leaves its hosts out",
         {{".ssh/config", "Host * !db\n  Include star.conf\n"}, {".ssh/star.conf", "Host web\nHost db\n"}},
         {{"*", ""}, {"!db", ""}, {"web", ""}},
         {".ssh/star.conf"}},
        {"within a match block, no host of the file is ssh's alone",
         {{".ssh/config", "Match user x\n  Include m.conf\nHost a\n"}, {".ssh/m.conf", "Host m\n"}},
         {{"a", ""}},
         {".ssh/m.conf"}},
        {"an include line ssh may split otherwise is not trusted; a CR LF end is",
         {{".ssh/config", "Include one\x0btwo\r\nInclude three\r\n"},
          {".ssh/one", "Host one\n"},
          {".ssh/three", "Host three\n"}},
         {{"one", ""}, {"three", ""}},
         {".ssh/one", ".ssh/three"},
         {{".ssh/config", "Line 1 includes"}},
         true},
        {"a file that is not UTF-8 is not read, and ssh would read it",
         {{".ssh/config", "Include latin\nHost a\n"}, {".ssh/latin", "Host caf\xe9\n"}},
         {{"a", ""}},
         {},
         {{".ssh/latin", "UTF-8"}},
         true},
    };
}

TEST(SSHConfigParser, FollowsIncludeAsSshDoes)
{
    for (const IncludeCase &c : includeCases()) {
        // SCOPED_TRACE attaches the case name to every failure inside this iteration.
        SCOPED_TRACE(c.name);
        // A new home for each case keeps one case's files from satisfying another case's includes.
        const TemporaryHome home;
        for (const auto &[path, text] : c.files) {
            home.write(QString::fromStdString(path), QByteArray::fromStdString(text));
        }
        const SSHConfigParser::ConfigRead read = home.parser().readDefaultConfig();
        std::vector<std::pair<QString, QString>> hosts;
        for (const RawHost &host : read.hosts) {
            hosts.emplace_back(host.alias, host.hostname);
        }
        std::vector<std::pair<QString, QString>> expectedHosts;
        for (const auto &[alias, hostname] : c.hosts) {
            expectedHosts.emplace_back(QString::fromStdString(alias), QString::fromStdString(hostname));
        }
        EXPECT_EQ(hosts, expectedHosts);
        QStringList included;
        for (const std::string &path : c.included) {
            // Expected paths are made absolute under the home, matching how the parser reports
            // them.
            included << home.path() + QLatin1Char('/') + QString::fromStdString(path);
        }
        EXPECT_EQ(read.includedFiles, included);
        ASSERT_EQ(read.unreadFiles.size(), c.unread.size());
        // In these cases every unread file is also listed, so the count and the list size agree;
        // the bounded test below shows them differ.
        EXPECT_EQ(read.unreadFileCount, int64_t(c.unread.size()));
        for (size_t i = 0; i < c.unread.size(); ++i) {
            EXPECT_EQ(read.unreadFiles[i].path,
                      home.path() + QLatin1Char('/') + QString::fromStdString(c.unread[i].first));
            EXPECT_TRUE(read.unreadFiles[i].reason.contains(QString::fromStdString(c.unread[i].second)))
                << read.unreadFiles[i].reason.toStdString();
        }
        EXPECT_EQ(read.sshReadsUnseenText, c.sshReadsUnseenText);
        // No case holds a Match exec line, so no command line may be reported.
        EXPECT_FALSE(read.commandLine.has_value());
    }
}

TEST(SSHConfigParser, IncludedFilesAreReadWithinBoundsAndNeverWaitedOn)
{
    const TemporaryHome home;
    // The wildcard matches 300 files, more than the parser may include, and pipe names a fifo that
    // must be passed over without opening.
    home.writeConfig("Include many/* pipe\n");
    for (int i = 0; i < 300; ++i) {
        // Names are zero-padded to three digits, 000 to 299, so byte-order reading matches numeric
        // order.
        home.write(QStringLiteral(".ssh/many/%1").arg(i, 3, 10, QLatin1Char('0')), "Host h\n");
    }
    ASSERT_EQ(mkfifo(QFile::encodeName(home.path() + "/.ssh/pipe").constData(), 0600), 0);
    const SSHConfigParser::ConfigRead read = home.parser().readDefaultConfig();
    // Reading stops at the cap on included files, and each file read contributes its single host
    // h.
    EXPECT_EQ(read.includedFiles.size(), SSHConfigParser::maximumIncludedFiles);
    EXPECT_EQ(read.hosts.size(), size_t(SSHConfigParser::maximumIncludedFiles));
    // The unread count is the files beyond the cap among the 300 plus the fifo, while the kept
    // list stops at keptUnreadFiles.
    EXPECT_EQ(read.unreadFileCount, 300 - SSHConfigParser::maximumIncludedFiles + 1);
    EXPECT_EQ(read.unreadFiles.size(), SSHConfigParser::keptUnreadFiles);
    EXPECT_TRUE(read.sshReadsUnseenText);

    // Two files, each within the bound, together beyond it.
    const TemporaryHome large;
    large.writeConfig("Include big1 big2\n");
    QByteArray big = "Host big\n";
    // Each file is about 9 MiB, so either one alone stays within the bound but together, at about
    // 18 MiB, they do not. big1 is read and big2 is reported unread.
    big.append(QByteArray(9 * 1024 * 1024, '#'));
    large.write(".ssh/big1", big);
    large.write(".ssh/big2", big);
    const SSHConfigParser::ConfigRead bounded = large.parser().readDefaultConfig();
    EXPECT_EQ(bounded.includedFiles, QStringList{large.path() + "/.ssh/big1"});
    ASSERT_EQ(bounded.unreadFiles.size(), 1u);
    EXPECT_EQ(bounded.unreadFiles[0].path, large.path() + "/.ssh/big2");
    EXPECT_TRUE(bounded.sshReadsUnseenText);
}

// Every spelling under which ssh runs a Match exec command while it merely reads the file
// (each checked against ssh), in the file or one it includes.
TEST(SSHConfigParser, FindsTheFirstLineThatMayRunACommandWhenSshReadsIt)
{
    const struct {
        const char *line;
        bool runs;
    } lines[] = {
        {"Match exec \"touch m\"", true},
        {"match EXEC \"touch m\"", true},
        {"Match !exec \"touch m\"", true},
        {"Match exec=\"touch m\"", true},
        {"\"Match\" exec \"touch m\"", true},
        {"Match \"exec\" \"touch m\"", true},
        {"Match host *\rexec \"touch m\"", true},
        {"Match=exec \"touch m\"", true},
        {"Match \"exec\"\"touch m\"", true},
        {"Match \"exec\"touch\\ m", true},
        {"Match final exec \"touch m\"", true},
        {"  Match localuser * exec \"touch m\"", true},
        {"Match host executor", true}, // broader than ssh, never narrower
        {"Match host web", false},
        {"Host exec", false},
        {"  # Match exec \"touch m\" in a comment", false},
        {"ProxyCommand exec nc %h %p", false},
    };
    for (const auto &line : lines) {
        SCOPED_TRACE(line.line);
        const TemporaryHome home;
        home.writeConfig(QByteArray("Host web1\n  HostName 127.0.0.1\n") + line.line + "\n");
        const SSHConfigParser::ConfigRead read = home.parser().readDefaultConfig();
        EXPECT_EQ(read.commandLine.has_value(), line.runs);
        // The location is checked only when a command line is both expected and found, so a
        // missing one fails once rather than dereferencing an empty optional.
        if (line.runs && read.commandLine) {
            // The line number is 3 because the Host and HostName lines come first.
            EXPECT_EQ(*read.commandLine, (SSHConfigParser::CommandLine{home.path() + "/.ssh/config", 3}));
        }
    }
    const TemporaryHome home;
    home.writeConfig("Host web1\nInclude a b\n");
    home.write(".ssh/a", "Host a\n");
    home.write(".ssh/b", "Host b\n\nMatch exec true\nMatch exec false\n");
    const SSHConfigParser::ConfigRead read = home.parser().readDefaultConfig();
    EXPECT_EQ(read.commandLine, (SSHConfigParser::CommandLine{home.path() + "/.ssh/b", 3}));
}

TEST(SSHConfigParser, MissingDefaultConfigIsSaidToBeMissing)
{
    const TemporaryHome home;
    // fileMissing tells an absent config apart from an empty one, which counts as present.
    EXPECT_TRUE(home.parser().readDefaultConfig().fileMissing);
    home.writeConfig("");
    EXPECT_FALSE(home.parser().readDefaultConfig().fileMissing);
}

TEST(SSHConfigParser, MakesDevelopmentProfilesForEveryHostButPatterns)
{
    // Of these seven hosts, only web and db have plain aliases; the rest contain *, ? or a leading
    // !.
    const std::vector<RawHost> hosts = {
        host("web", "10.0.0.5", "deploy", 2222, "/keys/web", "bastion", 60),
        host("*"),
        host("*.internal"),
        host("db-?", "", "", -1),
        host("!old"),
        host("db", "", "", -1),
        host("web*"),
    };
    // The client group is passed with surrounding spaces to check that it is stored exactly, not
    // trimmed.
    const auto profiles = SSHConfigParser().makeProfiles(hosts, "  Acme ");
    ASSERT_EQ(profiles.size(), 2u);
    // Profiles follow input order, so the first is web and the second is db.
    const ServerProfile &web = *profiles[0];
    EXPECT_EQ(web.displayName(), "web");
    EXPECT_EQ(web.sshAlias(), "web");
    EXPECT_EQ(web.hostname(), "10.0.0.5");
    EXPECT_EQ(web.port(), 2222);
    EXPECT_EQ(web.username(), "deploy");
    // Imported profiles get the development environment and no tags, notes, working directory,
    // favourite flag or last connection.
    EXPECT_EQ(web.environment(), ServerEnvironment::development);
    EXPECT_EQ(web.clientGroup(), "  Acme ");
    EXPECT_TRUE(web.tags().isEmpty());
    EXPECT_TRUE(web.notes().isEmpty());
    EXPECT_TRUE(web.workingDirectory().isEmpty());
    EXPECT_EQ(web.preferredIdentity(), "/keys/web");
    EXPECT_FALSE(web.isFavorite());
    EXPECT_FALSE(web.lastConnected().has_value());
    EXPECT_EQ(web.sortOrder(), 0);
    EXPECT_FALSE(web.id().isNull());
    EXPECT_LE(web.createdAt(), QDateTime::currentDateTimeUtc());
    EXPECT_EQ(profiles[1]->sshAlias(), "db");
    // A port of -1 is carried into the profile unchanged, not replaced by 22.
    EXPECT_EQ(profiles[1]->port(), -1);
    // Each profile gets its own new id.
    EXPECT_NE(profiles[0]->id(), profiles[1]->id());
}

} // namespace
} // namespace corvane
