#pragma once
// Every window that an operator types into, with the steps around the typing:
// open it, put valid values into the other boxes, let the test put its text
// into the box under test, submit, close. Used by the hostile-input and the
// statement-log tests, which must reach every edit and combo box.
#include "fixture.h"

#include <QDialog>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

namespace rel {

class Forms {
public:
    // The data module dm must exist over a database prepared by seed().
    Forms(fx::ScriptedSeam &seam, vm::Dialect dialect);
    ~Forms();

    // The shop, an administrator "admin" (password "pw") and stock to sell:
    // 1000 units of product 1 in warehouse 1, received.
    static void seed(vm::Database &db);

    // "login", "czy", "changepass", "customer", "provider", "product", "depot",
    // "stockedit", "selledit", "stockquery", "sellquery", "stoquery", and on
    // SQLite "firstrun" (which makes a database file of its own).
    QStringList windows() const;
    static QStringList boxesOf(const QString &window);
    // Whether a box holds a number or a key (only number characters get in).
    static bool numeric(const QString &window, const QString &box);

    struct Attempt {
        QString table;               // where a save adds or changes a row; empty when it writes nothing
        QMap<QString, QString> shown; // column (or box name when unbound) -> what the box showed at submission
        QStringList messages;        // every box shown meanwhile
        bool accepted = false;       // the window reported success
        bool refusedByBox = false;   // the box took none of the text: nothing was submitted
        QString file;                // firstrun: the database file it was to make
    };
    // One attempt on one box; enter() receives the box under test and returns
    // false when the box took none of the text, in which case the window is
    // closed without submitting (that would only repeat a plain entry).
    Attempt attempt(const QString &window, const QString &box, const std::function<bool(QWidget *)> &enter);

    // The password that "admin" has now (a successful change moves it on).
    QString password() const { return m_password; }
    // Closes the window kept open between attempts, if any.
    void close();

private:
    // The reference, list and query windows stay open from one attempt to
    // the next, as an operator keeps them open; this opens the one needed.
    QDialog *openWindow(const QString &name);
    QPointer<QDialog> m_open;
    QString m_openName;
    fx::ScriptedSeam &m_seam;
    vm::Dialect m_dialect;
    QString m_password = QStringLiteral("pw");
    int m_serial = 0;
    QTemporaryDir m_dir;
};

} // namespace rel
