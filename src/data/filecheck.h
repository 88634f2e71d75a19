#pragma once
// The Database's background check of its file, shared by the connection code
// (which stops it on close) and the damage code (which runs it).
#include "database.h"

#include <QString>
#include <atomic>
#include <mutex>
#include <sqlite3.h>
#include <thread>

namespace vm {

// The background check of a whole SQLite file. The thread owns nothing but its
// connection; the Database waits for it or stops it through this.
struct Database::FileCheck {
    Database *owner = nullptr;
    QString file;
    FileCheckStep first;
    std::thread thread;
    std::mutex mutex;
    sqlite3 *conn = nullptr; // while the check runs, for sqlite3_interrupt()
    bool stop = false;
    std::atomic<bool> inFirst{false};
    bool delivered = false;
    QString damage; // SQLite's first finding; empty when the file is sound

    void run();
    // On the user-interface thread: waits for the thread to end. False when
    // the check was stopped before it ended.
    bool deliver();
    // Stops the check and waits for its thread.
    void halt();
};

} // namespace vm
