#pragma once

#include <QVariant>

#include <cstdint>
#include <memory>
#include <vector>

namespace corvane {

class AuditLog;
class ModelContext;

// The stored audit trail read a page at a time, newest first: by time, and of two entries made in
// the same instant the later written one first. A place in that order is the entry's stored time
// and rowid, so the page after a place is one seek of the store's index, however deep into the
// trail it lies, and nothing needs the whole trail in memory.
class AuditLogPages {
public:
    // Where an entry stands: its time as stored, and its rowid, which grows with every entry
    // written.
    struct Place {
        QVariant storedTime;
        int64_t rowid = 0;
    };
    struct Listed {
        Place place;
        // Not part of the context's working set. Null for a row edited outside the program into
        // something unreadable: it is not shown, but its place counts, so reading goes past it.
        std::shared_ptr<AuditLog> entry;
    };

    explicit AuditLogPages(ModelContext &context);

    // The newest entries, at most `limit`.
    std::vector<Listed> newest(int limit) const;
    // The entries that follow `place` in the order, at most `limit`.
    std::vector<Listed> after(const Place &place, int limit) const;
    // The entries written after the one of `rowid`, in the order they were written, at most `limit`.
    std::vector<Listed> writtenAfter(int64_t rowid, int limit) const;
    // The rowid of the entry written last, or 0 when there is none.
    int64_t lastWritten() const;

    // Whether `a` stands before `b` in the order, as the store compares them.
    static bool precedes(const Place &a, const Place &b);

private:
    std::vector<Listed> read(const QString &clauses, const std::vector<QVariant> &bindings) const;

    ModelContext &context_;
};

} // namespace corvane
