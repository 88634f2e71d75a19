#pragma once
#include "connectionsetting.h"

#include <QDate>
#include <QString>
#include <QTextStream>

struct LogFilter {
    QDate since;   // lines of this day and later; invalid: all
    QString table; // empty: every table
    QString key;   // empty: every record
};

// velmora-admin log: the operation log's lines, oldest first, one a line:
// number, time, operator, host, table and key, action, and what changed.
// Everything read from the database is printed through admin::printable().
int logCommand(const vm::ConnectionSetting &setting, const LogFilter &filter, QTextStream &out);
