#pragma once
#include "connectionsetting.h"

#include <QTextStream>

// `velmora-admin upgrade`: brings the database to the program's schema
// version as the program does at start (schemaupgrade.h) and prints what it
// did, or that nothing was to do. Returns the exit status; a refusal (a
// newer database, another copy at work, a failed backup) throws
// vm::DataError with the reason.
int upgradeCommand(const vm::ConnectionSetting &setting, QTextStream &out);
