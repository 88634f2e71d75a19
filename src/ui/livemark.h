#pragma once
#include <QLabel>
#include <QPointer>

namespace vm {
class ChangeFeed;
}

namespace ui {

class DBGrid;

// A quiet mark for a list window: when its grid was last brought up to date
// ("已更新 08:15:02"), and when the notifications are lost that the list asks
// at intervals instead. Hidden while live lists are off.
class LiveMark : public QLabel {
    Q_OBJECT
public:
    explicit LiveMark(DBGrid *grid, QWidget *parent = nullptr);
    void refresh();

private:
    QPointer<DBGrid> m_grid;
    QPointer<vm::ChangeFeed> m_feed;
};

} // namespace ui
