#pragma once
#include "connectionsetting.h"

#include <QString>
#include <QTextStream>
#include <functional>
#include <vector>

namespace admin {

// What every step of `velmora-admin check` is given.
struct CheckContext {
    vm::ConnectionSetting setting;
    QTextStream &out;
    bool repair = false; // set the inventory to what the records say
    int faults = 0;      // found by the steps run so far
};

// One step of the check: prints what it looked at and every fault it found,
// and returns the number of faults. A step that cannot run at all (the
// database cannot be read) counts that as a fault and says why.
struct CheckStep {
    QString title;
    std::function<int(CheckContext &)> run;
};

// The steps in the order they run; a new kind of check is one more entry.
std::vector<CheckStep> checkSteps();

// Runs every step, printing "[i/n] title" before each and a last line with the
// count of faults; returns the process's exit status (0: none, 1: faults).
int runCheck(CheckContext &context);

} // namespace admin
