// Live lists: taking in the rows that other copies change.
#include "dbgrid.h"

#include "dataerror.h"

#include <QApplication>

namespace ui {

namespace {
bool liveOn = false;
}

void DBGrid::setLiveLists(bool on) { liveOn = on; }

bool DBGrid::liveLists() { return liveOn; }

void DBGrid::watchLive()
{
    vm::Dataset *ds = m_source ? m_source->dataSet() : nullptr;
    vm::ChangeFeed *feed = liveOn && ds ? vm::ChangeFeed::of(ds->database()) : nullptr;
    if (feed == m_feed)
        return;
    disconnect(m_feedConn);
    m_feed = feed;
    m_live = {};
    if (feed)
        m_feedConn = connect(feed, &vm::ChangeFeed::changed, this, &DBGrid::liveChanged);
    emit liveUpdated();
}

void DBGrid::liveChanged(const vm::Changes &changes)
{
    vm::Dataset *ds = m_source ? m_source->dataSet() : nullptr;
    if (!ds || !ds->Active())
        return;
    // Only the tables whose rows this list shows.
    auto mine = [ds](const QString &table) {
        return !ds->liveKey(table).isEmpty() || table.compare(ds->tableName(), Qt::CaseInsensitive) == 0;
    };
    vm::Changes wanted;
    for (auto it = changes.keys.cbegin(); it != changes.keys.cend(); ++it) {
        if (!ds->liveKey(it.key()).isEmpty())
            wanted.keys.insert(it.key(), it.value());
        else if (mine(it.key()))
            wanted.whole.insert(it.key());
    }
    for (const QString &t : changes.whole)
        if (mine(t))
            wanted.whole.insert(t);
    if (wanted.isEmpty())
        return;
    m_live.merge(wanted);
    applyLiveChanges();
}

void DBGrid::holdLive(bool held)
{
    m_liveHeld = held;
    if (!held)
        applyLiveChanges();
}

void DBGrid::applyLiveChanges()
{
    if (m_live.isEmpty() || m_liveHeld)
        return;
    vm::Dataset *ds = m_source ? m_source->dataSet() : nullptr;
    if (!ds || !ds->Active()) {
        m_live = {};
        return;
    }
    // Hidden or minimised: when shown again. A record being edited or added,
    // a question on the screen, another window over this one: afterwards,
    // so that nothing moves under the operator's hands.
    if (!isVisible() || (window() && window()->isMinimized()))
        return;
    QWidget *modal = QApplication::activeModalWidget();
    if (ds->state() != vm::Dataset::dsBrowse || (modal && modal != window()) || QApplication::activePopupWidget()) {
        m_liveRetry->start();
        return;
    }
    vm::Changes todo = std::move(m_live);
    m_live = {};
    QString error;
    try {
        if (!todo.whole.isEmpty()) {
            ds->RefreshAll();
        } else {
            for (auto it = todo.keys.cbegin(); it != todo.keys.cend(); ++it) {
                if (!ds->RefreshKeys(it.key(), it.value()).done)
                    m_live.keys[it.key()].unite(it.value());
            }
        }
    } catch (const vm::DataError &e) {
        // Kept for the next try; the mark says what went wrong.
        error = e.text();
        m_live.merge(todo);
    }
    m_liveError = error;
    if (error.isEmpty())
        m_liveAt = QDateTime::currentDateTime();
    if (!m_live.isEmpty() && error.isEmpty())
        m_liveRetry->start();
    emit liveUpdated();
}

} // namespace ui
