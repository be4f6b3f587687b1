#include "corvane/catalogue/AuditLogger.h"

#include "corvane/catalogue/AuditLog.h"
#include "corvane/catalogue/ServerProfile.h"

#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace corvane {
namespace {

struct RedactionRule {
    const char *pattern;
    const char *replacement; // "\\1" stands for the first capture group
};

// Applied in this order, case-insensitively. A rule covers only what its pattern says: a
// password given to mysql after other options, for instance, is left alone.
constexpr RedactionRule redactionRules[] = {
    {R"((password|passwd|pwd|secret|token|key|api_?key)\s*[=:]\s*\S+)", R"(\1=[REDACTED])"},
    {R"(mysql\s+-p\S+)", "mysql -p[REDACTED]"},
    {R"(export\s+(.*SECRET|.*TOKEN|.*PASSWORD|.*API_KEY)=\S+)", R"(export \1=[REDACTED])"},
    {R"(--password=\S+)", "--password=[REDACTED]"},
    {R"(://[^:@/]+:[^:@/]+@)", "://[REDACTED]@"},
    {R"(-----BEGIN [A-Z ]+ KEY-----[\s\S]+?-----END [A-Z ]+ KEY-----)", "[PRIVATE KEY REDACTED]"},
};

struct CompiledRule {
    QRegularExpression expression;
    QString replacement;
};

std::vector<CompiledRule> compileRules()
{
    // Unicode properties make \s, \S and case folding cover all of Unicode, and "(*ANY)" makes
    // "." stop at every Unicode line terminator rather than at a line feed only.
    const auto options =
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;
    std::vector<CompiledRule> rules;
    for (const RedactionRule &rule : redactionRules) {
        QRegularExpression expression(QStringLiteral("(*ANY)") + QString::fromUtf8(rule.pattern), options);
        expression.optimize();
        rules.push_back({std::move(expression), QString::fromUtf8(rule.replacement)});
    }
    return rules;
}

const std::vector<CompiledRule> &compiledRules()
{
    static const std::vector<CompiledRule> rules = compileRules();
    return rules;
}

} // namespace

AuditLogger &AuditLogger::shared()
{
    static AuditLogger logger;
    return logger;
}

AuditLogger::AuditLogger(std::chrono::milliseconds firstRetryDelay)
    : firstRetryDelay_(firstRetryDelay)
    , retryDelay_(firstRetryDelay)
{
}

AuditLogger::~AuditLogger() = default;

void AuditLogger::log(const QString &action, const QString &category, RiskLevel risk,
                      const ServerProfile &profile)
{
    if (!modelContext_) {
        return;
    }
    // The stored host is the host name itself, empty for an alias-only profile.
    keep(std::make_shared<AuditLog>(profile.displayName(), profile.hostname(), profile.clientGroup(),
                                    rawValue(profile.environment()), category, rawValue(risk),
                                    redact(action)));
    // While writing fails, the scheduled retry takes this entry with the others; trying the
    // whole backlog on every call would make each one cost more the longer the fault lasts.
    if (!retryScheduled_) {
        (void)writePending();
    }
}

void AuditLogger::keep(std::shared_ptr<AuditLog> entry)
{
    pending_.push_back(std::move(entry));
    if (pending_.size() > maximumPendingEntries) {
        pending_.pop_front();
        ++droppedEntries_;
        emit entryDropped();
    }
}

std::optional<StoreError> AuditLogger::writePending()
{
    ModelContext *context = modelContext_;
    if (!context || pending_.empty()) {
        return std::nullopt;
    }
    // Oldest first, each piece in a transaction of its own, so a store with room for part of
    // the backlog keeps that part. A piece that does not fit is tried again in halves.
    size_t piece = entriesPerWrite;
    while (!pending_.empty()) {
        const auto end = pending_.begin() + std::ptrdiff_t(std::min(piece, pending_.size()));
        const std::vector<std::shared_ptr<PersistentModel>> entries(pending_.begin(), end);
        if (const std::optional<StoreError> error = context->insertAndSave(entries)) {
            if (entries.size() == 1) {
                noteWriteFailure(*error);
                return error;
            }
            piece = entries.size() / 2;
            continue;
        }
        pending_.erase(pending_.begin(), end);
    }
    cannotWrite_ = false;
    retryDelay_ = firstRetryDelay_;
    // The rest of the context is saved too, so what changed with the entry (a session's
    // connection time) is kept; a failure there is told by whoever made those changes.
    (void)context->save();
    return std::nullopt;
}

void AuditLogger::noteWriteFailure(const StoreError &error)
{
    if (!cannotWrite_) {
        cannotWrite_ = true;
        droppedBeforeFailing_ = droppedEntries_;
        emit writeFailed(error);
    }
    scheduleRetry();
}

void AuditLogger::scheduleRetry()
{
    if (retryScheduled_) {
        return;
    }
    retryScheduled_ = true;
    QTimer::singleShot(retryDelay_, this, [this] {
        retryScheduled_ = false;
        (void)writePending();
    });
    retryDelay_ = std::min(retryDelay_ * 2, std::max(longestRetryDelay, firstRetryDelay_));
}

QString AuditLogger::redact(const QString &action)
{
    QString text = action;
    for (const CompiledRule &rule : compiledRules()) {
        text.replace(rule.expression, rule.replacement);
    }
    return text;
}

} // namespace corvane
