#include "corvane/catalogue/AuditLogger.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

struct RedactionCase {
    const char *action;
    const char *stored;
};

const RedactionCase redactionCases[] = {
    // Rule 1 rewrites the separator and takes only the first word after it as the value.
    {"echo PASSWORD: two words", "echo PASSWORD=[REDACTED] words"},
    {"Token:abc", "Token=[REDACTED]"},
    {"API_KEY : xyz", "API_KEY=[REDACTED]"},
    {"apikey=xyz", "apikey=[REDACTED]"},
    {"pwd=x passwd = y", "pwd=[REDACTED] passwd=[REDACTED]"},
    {"key=a key=b", "key=[REDACTED] key=[REDACTED]"},
    {"ssh_key=abc def", "ssh_key=[REDACTED] def"},
    {"password\u00a0:\u2003hunter2", "password=[REDACTED]"},
    {"password=", "password="},
    {"cd /tmp; pwd", "cd /tmp; pwd"},
    // Rule 2: only when "-p" follows "mysql" and blanks directly.
    {"mysql -ps3cr3t -u root shop", "mysql -p[REDACTED] -u root shop"},
    {"MySQL   -phunter2", "mysql -p[REDACTED]"},
    {"mysql -u root -ps3cr3t shop", "mysql -u root -ps3cr3t shop"},
    // Rule 3 after rule 1: the same text again.
    {"export DB_PASSWORD=hunter2", "export DB_PASSWORD=[REDACTED]"},
    {"export   github_token=ghp_abc", "export github_token=[REDACTED]"},
    // Rule 4 after rule 1.
    {"psql --password=hunter2 db", "psql --password=[REDACTED] db"},
    // Rule 5 keeps the scheme, host and path.
    {"git clone https://alice:s3cr3t@github.com/org/repo.git",
     "git clone https://[REDACTED]@github.com/org/repo.git"},
    {"ftp://u:p@h/x", "ftp://[REDACTED]@h/x"},
    {"https://alice@github.com/org", "https://alice@github.com/org"},
    // Rule 6 is lazy: each block goes separately, and lower-case markers count.
    {"before\n-----BEGIN RSA PRIVATE KEY-----\nMIIEowIBAAKCAQEA\n-----END RSA PRIVATE KEY-----\nafter",
     "before\n[PRIVATE KEY REDACTED]\nafter"},
    {"A\n-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaA\n-----END OPENSSH PRIVATE KEY-----\nmiddle\n"
     "-----begin ec private key-----\nMHcCAQEE\n-----end ec private key-----\nB",
     "A\n[PRIVATE KEY REDACTED]\nmiddle\n[PRIVATE KEY REDACTED]\nB"},
    {"-----BEGIN RSA PRIVATE KEY-----\nnever ends", "-----BEGIN RSA PRIVATE KEY-----\nnever ends"},
    // Ordinary descriptions pass unchanged.
    {"SSH connection opened to db.example.com", "SSH connection opened to db.example.com"},
    {"Restart Nginx", "Restart Nginx"},
    {"", ""},
};

TEST(AuditLogger, RedactionRulesApplyInOrderIgnoringCase)
{
    for (const RedactionCase &redaction : redactionCases) {
        EXPECT_EQ(AuditLogger::redact(QString::fromUtf8(redaction.action)),
                  QString::fromUtf8(redaction.stored))
            << redaction.action;
    }
}

} // namespace
} // namespace corvane
