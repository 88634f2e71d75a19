#pragma once
#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include "datasource.h"

namespace ui {

// First, prior, next and last over a data source.
class DBNavigator : public QWidget {
    Q_OBJECT
public:
    explicit DBNavigator(QWidget *parent = nullptr);
    void setDataSource(DataSource *source);
    DataSource *dataSource() const { return m_source; }
    QToolButton *button(int i) const { return m_buttons[i]; } // 0 first .. 3 last

private:
    void updateButtons();
    QPointer<DataSource> m_source;
    QToolButton *m_buttons[4];
};

} // namespace ui
