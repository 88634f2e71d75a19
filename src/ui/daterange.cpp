/*
 * Builds and reads an optional date span of two check boxes and two date boxes. The widgets belong
 * to the parent given to make, while the struct holds plain pointers, so copies refer to the same
 * widgets and none may be used after the parent is gone.
 */
#include "daterange.h"

#include "textrules.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QDateEdit>

namespace ui {

DateRange DateRange::make(QWidget *parent)
{
    DateRange r;
    r.useFrom = new QCheckBox(QStringLiteral("从"), parent);
    r.useFrom->setObjectName(QStringLiteral("fromCheck"));
    // addMonths stays within the shorter month: 31 March gives the last day of February.
    r.from = new QDateEdit(QDate::currentDate().addMonths(-1), parent);
    r.from->setObjectName(QStringLiteral("fromDate"));
    r.useTo = new QCheckBox(QStringLiteral("到"), parent);
    r.useTo->setObjectName(QStringLiteral("toCheck"));
    r.to = new QDateEdit(QDate::currentDate(), parent);
    r.to->setObjectName(QStringLiteral("toDate"));
    for (QDateEdit *d : {r.from, r.to}) {
        d->setDisplayFormat(vm::shortDateFormat());
        d->setCalendarPopup(true);
        // Matches the unticked boxes at the start, since toggled fires only on a change.
        d->setEnabled(false);
    }
    QObject::connect(r.useFrom, &QCheckBox::toggled, r.from, &QWidget::setEnabled);
    QObject::connect(r.useTo, &QCheckBox::toggled, r.to, &QWidget::setEnabled);
    return r;
}

void DateRange::addTo(QBoxLayout *layout) const
{
    layout->addWidget(useFrom);
    layout->addWidget(from);
    layout->addWidget(useTo);
    layout->addWidget(to);
}

// An unticked end gives a null date, though its box keeps the date for later.
QDate DateRange::fromDate() const { return useFrom->isChecked() ? from->date() : QDate(); }

QDate DateRange::toDate() const { return useTo->isChecked() ? to->date() : QDate(); }

QStringList DateRange::described() const
{
    QStringList parts;
    if (useFrom->isChecked())
        parts << QStringLiteral("从 ") + vm::formatShortDate(from->date());
    if (useTo->isChecked())
        parts << QStringLiteral("到 ") + vm::formatShortDate(to->date());
    return parts;
}

} // namespace ui
