#pragma once
#include "database.h"
#include "dataerror.h"
#include "stock.h"

#include <QThread>

// Private to the stock library: how each of its operations runs.
namespace stock::detail {

// Runs body in a transaction of its own: commits a saved outcome, rolls back
// any other, and turns the database's failures into outcomes. A transaction
// that the server aborted (deadlock, serialization) runs again while the
// operation's deadline allows.
template <typename Body>
Outcome inTransaction(vm::Database &db, Body body)
{
    auto failed = [](Status s, const QString &reason) {
        Outcome o;
        o.status = s;
        o.reason = reason;
        return o;
    };
    // Inside a caller's transaction a failed statement has spoilt the whole
    // of it on PostgreSQL: running it again is the caller's business.
    const int attempts = db.inTransaction() ? 1 : kAttempts;
    // One deadline for all attempts: a retry gets only what is left.
    const vm::OperationDeadline deadline(db);
    // The operations send the same few statements again and again.
    const vm::KeepStatements keep(db);
    for (int attempt = 1;; ++attempt) {
        try {
            vm::Transaction tx(db);
            Outcome o = body();
            if (o.saved())
                tx.commit();
            return o;
        } catch (const vm::DataError &e) {
            switch (e.reason()) {
            case vm::DataError::Reason::Retry:
                if (attempt < attempts && deadline.remaining() > 20 * attempt) {
                    QThread::msleep(20 * attempt);
                    continue;
                }
                return failed(Status::Busy, e.text());
            case vm::DataError::Reason::Busy:
                return failed(Status::Busy, e.text());
            case vm::DataError::Reason::Conflict:
                return failed(Status::Overtaken, e.text());
            case vm::DataError::Reason::Other:
            case vm::DataError::Reason::Damaged: // the text says the file is damaged and what to do
                break;
            }
            return failed(Status::Refused, e.text());
        }
    }
}

} // namespace stock::detail
