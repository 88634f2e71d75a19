#pragma once
#include <QDate>
#include <QStringList>

class QBoxLayout;
class QCheckBox;
class QDateEdit;
class QWidget;

namespace ui {

// 从 … 到 … in a filter bar: two dates, each ignored until its box is ticked;
// a month ago and today at first. The boxes are fromCheck, fromDate, toCheck
// and toDate.
struct DateRange {
    QCheckBox *useFrom = nullptr;
    QDateEdit *from = nullptr;
    QCheckBox *useTo = nullptr;
    QDateEdit *to = nullptr;

    static DateRange make(QWidget *parent);
    void addTo(QBoxLayout *layout) const;
    QDate fromDate() const; // null when not ticked
    QDate toDate() const;
    // "从 日期" and "到 日期" for the ends that are ticked, for a printout's heading.
    QStringList described() const;
};

} // namespace ui
