/*
 * Keeps a label's text and tooltip in step with a grid's live updating. refresh() works out both
 * anew from the present state of the grid and its feed; it runs at construction, on the grid's
 * liveUpdated and on modeChanged of the feed it last saw.
 */
#include "livemark.h"

#include "changefeed.h"
#include "datasource.h"
#include "dbgrid.h"

namespace ui {

LiveMark::LiveMark(DBGrid *grid, QWidget *parent) : QLabel(parent), m_grid(grid)
{
    setObjectName(QStringLiteral("LiveMark"));
    setAccessibleName(QStringLiteral("列表更新时间"));
    QPalette p = palette();
    p.setColor(QPalette::WindowText, p.color(QPalette::Disabled, QPalette::WindowText));
    setPalette(p);
    connect(grid, &DBGrid::liveUpdated, this, &LiveMark::refresh);
    refresh();
}

void LiveMark::refresh()
{
    vm::ChangeFeed *feed = m_grid ? m_grid->liveFeed() : nullptr;
    // The grid may have another feed than at the last call, or none. Dropping the old connection
    // first leaves a single modeChanged connection, to the present feed.
    if (feed != m_feed) {
        if (m_feed)
            disconnect(m_feed, nullptr, this, nullptr);
        m_feed = feed;
        if (feed)
            connect(feed, &vm::ChangeFeed::modeChanged, this, &LiveMark::refresh);
    }
    if (!feed || feed->mode() == vm::ChangeFeed::Mode::Stopped || !m_grid->liveUpdatedAt().isValid()) {
        setText(QString());
        setToolTip(QString());
        return;
    }
    QString text = QStringLiteral("已更新 %1").arg(m_grid->liveUpdatedAt().toString(QStringLiteral("HH:mm:ss")));
    QString tip = QStringLiteral("其他电脑保存的修改会自动显示在此列表中。");
    // A failed refresh takes precedence over lost notifications, so at most one suffix follows the
    // time.
    if (!m_grid->liveError().isEmpty()) {
        text += QStringLiteral("（刷新失败，稍后重试）");
        tip = m_grid->liveError();
    } else if (feed->notificationsLost()) {
        text += QStringLiteral("（通知中断，改为定时查询）");
        tip += QStringLiteral("\n与数据库的通知连接已断开，列表每秒查询一次，并会自动重新连接。");
    }
    setText(text);
    setToolTip(tip);
}

} // namespace ui

#include "moc_livemark.cpp"
