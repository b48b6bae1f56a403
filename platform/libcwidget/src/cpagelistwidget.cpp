/*
 * Shows a titled pop-up list, split into pages, from which one item is picked. Items live in one
 * list, and a filter may limit which are shown; the current index and the emitted index refer to
 * the full list, not to the row on screen. Changes to the items or the filter go through
 * layoutPage(), which brings the page number, page bar and window size into line. A pick emits its
 * signals and then hides the list.
 */
#include "cpagelistwidget.h"

#include <QMouseEvent>
#include <QPainter>

#include "cpagebar.h"
#include "cwidgetstyle.h"

CPageListWidget::CPageListWidget(QWidget* parent)
    : CWidget(parent)
{
    // The Popup flag makes this a window of its own even with a parent, so it is placed in global
    // coordinates.
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    setFont(CWidgetStyle::getFont(-1));
    setBackgroundColor(Qt::white);
    setBorderColor(Qt::black);
    setBorderWidth(1);
    m_pageBar = new CPageBar(this);
    m_pageBar->setBackgroundColor(Qt::white);
    m_pageBar->hide();
    // layoutPage() moves the bar through setCurrentIndex, which emits nothing, so this handler
    // runs only for touches on the arrows.
    connect(m_pageBar, &CPageBar::pageChanged, this, [this](int page) {
        m_page = page;
        update();
    });
    layoutPage();
}

void CPageListWidget::addItems(const QStringList& items)
{
    m_items += items;
    layoutPage();
}

void CPageListWidget::clear()
{
    m_items.clear();
    m_visible.clear();
    m_allVisible = true;
    m_current = -1;
    m_page = 0;
    layoutPage();
}

void CPageListWidget::setCurrentIndex(int index)
{
    m_current = index;
    update();
}

void CPageListWidget::setTitle(const QString& title)
{
    m_title = title;
    update();
}

void CPageListWidget::setVisibleItems(const QList<int>& indexes)
{
    m_visible.clear();
    for (int i : indexes) {
        // Indexes outside the list are dropped. The rest keep the caller's order, which becomes
        // the order of the rows.
        if (i >= 0 && i < m_items.size())
            m_visible << i;
    }
    // With this flag off, an empty filter shows no rows at all instead of every item.
    m_allVisible = false;
    m_page = 0;
    layoutPage();
}

QList<int> CPageListWidget::visibleItems() const
{
    if (!m_allVisible)
        return m_visible;
    QList<int> all;
    for (int i = 0; i < m_items.size(); ++i)
        all << i;
    return all;
}

int CPageListWidget::pageCount() const
{
    const int n = visibleItems().size();
    // An empty list still counts as one page. A list of exactly RowsPerPage items gives 1, and one
    // item more gives 2.
    return n == 0 ? 1 : (n - 1) / RowsPerPage + 1;
}

void CPageListWidget::layoutPage()
{
    const int pages = pageCount();
    // The list may have become shorter than the page being shown.
    if (m_page >= pages)
        m_page = pages - 1;
    const int n = visibleItems().size();
    // The height comes from the fullest page, so the page bar stays in place when a shorter last
    // page is shown.
    const int rows = qMin(n, RowsPerPage);
    int h = RowHeight * (1 + rows);
    // The bar has no way to set a count, so it is emptied and refilled; the index can be set only
    // after the pages exist.
    m_pageBar->clear();
    if (pages > 1) {
        for (int i = 0; i < pages; ++i)
            m_pageBar->addPage();
        m_pageBar->setCurrentIndex(m_page);
        m_pageBar->setGeometry(1, h, PickerWidth - 2, 30);
        m_pageBar->show();
        // The bar's 30 pixels plus one for the bottom border.
        h += 31;
    } else {
        m_pageBar->hide();
    }
    setSize(PickerWidth, h);
    update();
}

void CPageListWidget::show(int current)
{
    m_current = current;
    const int pos = visibleItems().indexOf(current);
    // Opens on the page that holds the current item, or on the first page if the filter hides it.
    m_page = pos < 0 ? 0 : pos / RowsPerPage;
    layoutPage();
    QWidget::show();
    raise();
}

void CPageListWidget::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    if (!rect().contains(event->pos())) {
        hide();  // a touch outside the pop-up closes it without a pick
        return;
    }
    // The title takes the first band, so a touch there gives -1. A touch at 2 * RowHeight + 5
    // gives row 1, the second item of the page.
    const int row = event->pos().y() / RowHeight - 1;
    const QList<int> visible = visibleItems();
    const int pos = m_page * RowsPerPage + row;
    if (row < 0 || row >= RowsPerPage || pos >= visible.size())
        return;
    const int index = visible.at(pos);
    m_current = index;
    emit currentItemChanged(index);
    // value() yields an empty string if a receiver of the first signal has shortened the list.
    emit currentItemChanged(m_items.value(index));
    hide();
}

void CPageListWidget::paintEvent(QPaintEvent* event)
{
    CWidget::paintEvent(event);
    QPainter p(this);
    p.setFont(font());
    const int w = width();
    const QRect titleRect(1, 1, w - 2, RowHeight - 1);
    p.fillRect(titleRect, CWidgetStyle::getColor(NameCellColor));
    p.setPen(Qt::black);
    p.drawText(titleRect.adjusted(6, 0, -6, 0), Qt::AlignLeft | Qt::AlignVCenter, m_title);
    const QList<int> visible = visibleItems();
    for (int r = 0; r < RowsPerPage; ++r) {
        const int pos = m_page * RowsPerPage + r;
        if (pos >= visible.size())
            break;
        const int index = visible.at(pos);
        const QRect row(1, RowHeight * (r + 1), w - 2, RowHeight);
        const bool current = index == m_current;
        if (current)
            p.fillRect(row, QColor(0, 0, 255));
        p.setPen(QColor(180, 180, 180));
        p.drawLine(row.topLeft(), row.topRight());
        p.setPen(current ? Qt::white : Qt::black);
        p.drawText(row.adjusted(6, 0, -6, 0), Qt::AlignLeft | Qt::AlignVCenter, m_items.value(index));
    }
}
