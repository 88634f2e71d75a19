#pragma once
// What the grid tests of several folders share: clicking a header, the rows
// a grid shows, and reading an export back. READEXPORT names readexport.py.
#include <QAbstractItemModel>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTableView>
#include <QtTest>

namespace gt {

inline void clickHeader(QTableView *grid, int column)
{
    QHeaderView *h = grid->horizontalHeader();
    const QPoint at(h->sectionViewportPosition(column) + h->sectionSize(column) / 2, h->height() / 2);
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, at);
}

// The header line first, then each row's texts as shown.
inline QList<QStringList> shownRows(const QAbstractItemModel *m)
{
    QList<QStringList> rows;
    QStringList header;
    for (int c = 0; c < m->columnCount(); ++c)
        header << m->headerData(c, Qt::Horizontal).toString();
    rows << header;
    for (int r = 0; r < m->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < m->columnCount(); ++c)
            row << m->index(r, c).data().toString();
        rows << row;
    }
    return rows;
}

#ifdef READEXPORT
// An export read back through Python: the csv module, or the workbook's XML.
inline QJsonObject readBack(const QString &kind, const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("python3"), {QStringLiteral(READEXPORT), kind, path});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning("%s", p.readAllStandardError().constData());
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}
#endif

} // namespace gt
