#pragma once
#include <QString>

class QWidget;

// "备份数据库…": an administrator picks a file, the program's database is
// copied into it (a checked, consistent copy; pg_dump on PostgreSQL) in the
// background behind a progress box, and the operator is told where it went or
// why it failed. Others get a clear refusal.
void backupDatabaseInteractively(QWidget *parent);

// The file name the dialog offers: beside the SQLite file, or in the home
// folder for PostgreSQL, with today's date.
QString suggestedBackupFile();
