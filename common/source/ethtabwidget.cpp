/*
 * Builds a tabbed container from labels that paint themselves and report clicks, a bar that lays
 * the labels out in rows, and a widget that pairs the bar with a stack of pages. A click goes from
 * label to bar, whose changeTab() emits tabChanged; the widget's setCurrentIndex() answers by
 * selecting the tab, switching the page, refreshing it and emitting currentChanged. Tabs and pages
 * are matched by position, so the bar, the stack and the lock and auto-update lists have to change
 * together. The bar's setCurrentTab() emits nothing itself, which keeps this path from looping.
 */
#include "ethtabwidget.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "cgraphicsview.h"
#include "cwidgetstyle.h"
#include "ethstackedwidget.h"

// ---------------------------------------------------------------- CEthTabLabel

CEthTabLabel::CEthTabLabel(const QString& text, int row, int column, int index, QWidget* parent)
    : CEthWidget(parent)
    , m_text(text)
    , m_index(index)
    , m_row(row)
    , m_column(column)
{
    setBackgroundColor(Qt::white);
    setBorderColor(Qt::white);
    setBorderWidth(1);
}

void CEthTabLabel::setText(const QString& text)
{
    m_text = text;
    update();
}

// A negative index is ignored and the old one kept.
void CEthTabLabel::setIndex(int index)
{
    if (index >= 0)
        m_index = index;
}

void CEthTabLabel::setSelected(bool selected)
{
    bIsSelected = selected;
    update();
}

void CEthTabLabel::setLocked(bool locked)
{
    bIsLocked = locked;
    update();
}

// The lock takes effect here: a locked label still gets its mouse events but does not emit
// clicked(), so the bar hears nothing of them.
void CEthTabLabel::mouseReleaseEvent(QMouseEvent* event)
{
    CEthWidget::mouseReleaseEvent(event);
    if (!bIsLocked)
        emit clicked();
}

void CEthTabLabel::paintEvent(QPaintEvent* event)
{
    CEthWidget::paintEvent(event);
    QPainter p(this);
    p.setFont(font());
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(bIsSelected ? m_selectColor : m_releaseColor);
    // A one-pixel outline reaches one pixel past the given width and height, so the rectangle is
    // shrunk by one to keep its right and bottom edges inside the label.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    if (!m_text.isEmpty()) {
        p.setPen(bIsSelected ? m_selectTextColor : m_releaseTextColor);
        p.drawText(rect(), Qt::AlignCenter, m_text);
    }
    if (bIsSelected) {
        p.setPen(QPen(Qt::black, 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(3, 3, width() - 6, height() - 6);
    }
    if (bIsLocked) {
        // A 16 x 16 square centred on the rectangle (5, 0, 16, height).
        const QRect square(5, height() / 2 - 8, 16, 16);
        // Painted last so that the icon lies over fill and text. At a label height of 30 it starts
        // at y = 15 - 8 = 7 and is scaled to 16 x 16.
        p.drawPixmap(square, CWidgetStyle::getLockStatus(LockClosed));
    }
}

// ------------------------------------------------------------------ CEthTabBar

CEthTabBar::CEthTabBar(QWidget* parent)
    : CEthWidget(parent)
{
    m_pMainLayout = new QVBoxLayout(this);
    m_pMainLayout->setContentsMargins(0, 0, 0, 0);
    m_pMainLayout->setSpacing(0);
    setHeight(30);
}

bool CEthTabBar::isTabHidden(const CEthTabLabel* tab)
{
    // Only a tab hidden on purpose counts: a tab added while the bar is on
    // screen is not shown yet, but it is no hidden tab.
    return tab->isHidden() && tab->testAttribute(Qt::WA_WState_ExplicitShowHide);
}

// Only creates, colours and connects the label; the caller puts it into m_tabList. The colours
// have to be copied here because the colour setters reach only labels already in the list.
CEthTabLabel* CEthTabBar::makeTab(const QString& text, int row, int column, int index)
{
    auto* tab = new CEthTabLabel(text, row, column, index, this);
    tab->setSelectColor(m_selectColor);
    tab->setReleaseColor(m_releaseColor);
    tab->setSelectTextColor(m_selectTextColor);
    tab->setReleaseTextColor(m_releaseTextColor);
    connect(tab, &CEthTabLabel::clicked, this, &CEthTabBar::changeTab);
    return tab;
}

// Appends to the row opened by the last wrap(). The selection does not change and no signal goes
// out, unlike insertTab().
void CEthTabBar::addTab(const QString& text)
{
    m_tabList.append(makeTab(text, m_rowIndex, m_colIndex, m_tabIndex));
    ++m_tabIndex;
    ++m_colIndex;
    repaint();
}

// The row must be one that wrap() has already opened, since repaint() lays out rows 0 to
// m_rowIndex only. An index equal to count() appends.
void CEthTabBar::insertTab(int row, int column, int index, const QString& text)
{
    if (index < 0 || index > count()) {
        qDebug() << "CEthTabBar: no position" << index << "to insert a tab at";
        return;
    }
    // Labels from the insert position on move up by one before the new label takes the index, so
    // no two labels share it: inserting at 1 among 0, 1, 2 gives 0, 2, 3 plus the new 1.
    for (CEthTabLabel* tab : m_tabList) {
        if (tab->index() >= index)
            tab->setIndex(tab->index() + 1);
    }
    CEthTabLabel* tab = makeTab(text, row, column, index);
    tab->show();
    m_tabList.insert(index, tab);
    ++m_colIndex;
    repaint();
    setCurrentTab(index);
    emit tabChanged(index);
}

void CEthTabBar::removeTab(int i)
{
    if (i < 0 || i >= count()) {
        qDebug() << "CEthTabBar: no tab" << i << "to remove";
        return;
    }
    CEthTabLabel* tab = m_tabList.takeAt(i);
    // Both pointers are cleared before the label is deleted; otherwise setCurrentTab() below would
    // deselect a deleted label through m_pPreTab.
    if (m_pPreTab == tab)
        m_pPreTab = nullptr;
    if (m_pCurTab == tab)
        m_pCurTab = nullptr;
    tab->disconnect();
    delete tab;
    --m_colIndex;
    for (CEthTabLabel* t : m_tabList) {
        if (t->index() > i)
            t->setIndex(t->index() - 1);
    }
    repaint();
    // The tab that moved into the gap is selected, or the new last one if the end was removed. Of
    // three tabs, removing 0 selects 0 and removing 2 selects 1; removing the only tab gives -1,
    // which tabChanged passes on.
    const int n = qMin(count() - 1, i);
    setCurrentTab(n);
    emit tabChanged(n);
}

// Selects by position without emitting tabChanged; callers that want the page to follow emit it
// themselves. An index out of range falls back to 0, and an empty bar only gets its layout
// rebuilt.
void CEthTabBar::setCurrentTab(int i)
{
    m_tabIndex = i >= 0 && i < count() ? i : 0;
    if (m_pPreTab)
        m_pPreTab->setSelected(false);
    if (!m_tabList.isEmpty()) {
        CEthTabLabel* tab = m_tabList.at(m_tabIndex);
        m_pCurTab = tab;
        m_pPreTab = tab;
        tab->setSelected(true);
        // repaint() reads m_curRow to decide which row goes to the bottom, so it has to be set
        // first.
        m_curRow = tab->row();
    }
    repaint();
}

// Showing a tab also selects it; hiding one moves the selection to nearbyVisibleTab(). If no tab
// is left visible, the selection stays as it is and no signal goes out.
void CEthTabBar::setTabVisible(int index, bool visible)
{
    CEthTabLabel* tab = nullptr;
    for (CEthTabLabel* t : m_tabList) {
        if (t->index() == index) {
            tab = t;
            break;
        }
    }
    if (!tab) {
        repaint();
        return;
    }
    if (visible) {
        tab->show();
        setCurrentTab(index);
        emit tabChanged(index);
    } else {
        tab->hide();
        const int n = nearbyVisibleTab(index);
        if (n != -1) {
            setCurrentTab(n);
            emit tabChanged(n);
        }
    }
    repaint();
}

// Looks from i to the right end first, then from i back to the left. With tabs 0 to 3 and 2 just
// hidden, the answer is 3; with 3 hidden as well it is 1. Returns -1 if all are hidden or the bar
// is empty.
int CEthTabBar::nearbyVisibleTab(int i) const
{
    for (int p = qMax(0, i); p < count(); ++p) {
        if (!isTabHidden(m_tabList.at(p)))
            return p;
    }
    for (int p = qMin(i, count() - 1); p >= 0; --p) {
        if (!isTabHidden(m_tabList.at(p)))
            return p;
    }
    return -1;
}

// Gives the tabs of one row in list order, leaving out hidden ones so that the others share the
// full width in repaint().
QList<CEthTabLabel*> CEthTabBar::tabs(int row) const
{
    QList<CEthTabLabel*> result;
    if (row < 0)
        return result;
    for (CEthTabLabel* tab : m_tabList) {
        if (tab->row() == row && !isTabHidden(tab))
            result.append(tab);
    }
    return result;
}

// Opens a new row for the following addTab() calls and grows the bar by 30 pixels: the first call
// makes it 60 high. The row gets its layout at the next repaint().
void CEthTabBar::wrap()
{
    ++m_rowIndex;
    m_colIndex = 0;
    setHeight(30 * (m_rowIndex + 1));
}

void CEthTabBar::lockTab(int i)
{
    if (i >= 0 && i < count())
        m_tabList.at(i)->setLocked(true);
}

void CEthTabBar::unlockTab(int i)
{
    if (i >= 0 && i < count())
        m_tabList.at(i)->setLocked(false);
}

void CEthTabBar::setTabText(int index, const QString& text)
{
    for (CEthTabLabel* tab : m_tabList) {
        if (tab->index() == index) {
            tab->setText(text);
            return;
        }
    }
}

// The colour is stored for labels that makeTab() creates later and passed to the present ones. The
// other three colour setters work the same way.
void CEthTabBar::setSelectTabBgColor(const QColor& color)
{
    m_selectColor = color;
    for (CEthTabLabel* tab : m_tabList)
        tab->setSelectColor(color);
}

void CEthTabBar::setReleaseTabBgColor(const QColor& color)
{
    m_releaseColor = color;
    for (CEthTabLabel* tab : m_tabList)
        tab->setReleaseColor(color);
}

void CEthTabBar::setSelectTabTextColor(const QColor& color)
{
    m_selectTextColor = color;
    for (CEthTabLabel* tab : m_tabList)
        tab->setSelectTextColor(color);
}

void CEthTabBar::setReleaseTabTextColor(const QColor& color)
{
    m_releaseTextColor = color;
    for (CEthTabLabel* tab : m_tabList)
        tab->setReleaseTextColor(color);
}

// Tab widths are fixed sizes computed from the bar width, so a new width needs the rows rebuilt.
void CEthTabBar::setWidth(int w)
{
    CEthWidget::setWidth(w);
    repaint();
}

// Rebuilds the row layouts from the tab list and then schedules a paint; unlike QWidget::repaint()
// it does not paint at once. Call it after any change to the tabs, their visibility, the bar width
// or the current row.
void CEthTabBar::repaint()
{
    // The row layouts of the last rebuild go; the tabs stay children of the bar.
    while (QLayoutItem* item = m_pMainLayout->takeAt(0))
        delete item;
    m_pCurHLayout = nullptr;
    for (int r = 0; r <= m_rowIndex; ++r) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        row->setAlignment(Qt::AlignCenter);
        // The current row is held back and added after the loop, which puts it at the bottom, next
        // to the pages. With rows 0, 1, 2 and row 0 current, the order becomes 1, 2, 0.
        if (r == m_curRow)
            m_pCurHLayout = row;
        else
            m_pMainLayout->addLayout(row);
        const QList<CEthTabLabel*> rowTabs = tabs(r);
        // An empty row is skipped here, before its size is used as a divisor.
        if (rowTabs.isEmpty())
            continue;
        // Integer division: 4 tabs in a bar 298 wide get 74 pixels each, and the 2 left over go to
        // no tab.
        const int w = width() / int(rowTabs.size());
        for (CEthTabLabel* tab : rowTabs) {
            tab->setFixedSize(w, 30);
            row->addWidget(tab);
        }
    }
    if (m_curRow >= 0 && m_pCurHLayout)
        m_pMainLayout->addLayout(m_pCurHLayout);
    // Applies the new geometry now instead of waiting for the event loop.
    m_pMainLayout->activate();
    update();
}

// Rows come in screen order from the top, so the current row is the last one and not the one its
// number suggests.
QList<QHBoxLayout*> CEthTabBar::rowLayouts() const
{
    QList<QHBoxLayout*> rows;
    for (int i = 0; i < m_pMainLayout->count(); ++i) {
        if (auto* row = qobject_cast<QHBoxLayout*>(m_pMainLayout->itemAt(i)->layout()))
            rows.append(row);
    }
    return rows;
}

// Slot for every label's clicked(); sender() tells which one, so it has to run through a signal. A
// click on the tab already selected ends here without a signal.
void CEthTabBar::changeTab()
{
    auto* tab = qobject_cast<CEthTabLabel*>(sender());
    if (!tab)
        return;
    m_pCurTab = tab;
    if (tab == m_pPreTab)
        return;
    if (m_pPreTab)
        m_pPreTab->setSelected(false);
    tab->setSelected(true);
    // The tab widget switches pages before the bar goes on.
    emit tabChanged(tab->index());
    // A connected tab widget has already set these through setCurrentTab(); they are set again so
    // that the bar's own state also follows when nothing answers the signal.
    m_curRow = tab->row();
    m_pPreTab = tab;
    repaint();
}

// --------------------------------------------------------------- CEthTabWidget

CEthTabWidget::CEthTabWidget(QWidget* parent)
    : CEthWidget(parent)
{
    m_pMainLayout = new QVBoxLayout(this);
    m_pMainLayout->setContentsMargins(1, 1, 1, 1);
    m_pMainLayout->setSpacing(2);
    m_pTabBar = new CEthTabBar(this);
    m_pPageStack = new CEthStackedWidget(this);
    m_pMainLayout->addWidget(m_pTabBar);
    m_pMainLayout->addWidget(m_pPageStack);
    connect(m_pTabBar, &CEthTabBar::tabChanged, this, &CEthTabWidget::setCurrentIndex);
    // Sizing comes last because setSize() reaches into both the bar and the page stack.
    if (parent)
        setSize(parent->width(), parent->height());
    else
        setSize(300, 200);
}

bool CEthTabWidget::initialize()
{
    return true;
}

// The bar is 2 pixels narrower than the widget, for the layout margin of 1 on each side. The stack
// gets the height the bar leaves: at 300 x 200 with one row of tabs, 300 x 170.
void CEthTabWidget::setSize(int w, int h)
{
    CEthWidget::setSize(w, h);
    m_pTabBar->setWidth(w - 2);
    m_pPageStack->setFixedSize(w, h - m_pTabBar->height());
}

// Goes through setSize() so that bar and stack follow the new size.
void CEthTabWidget::setFixedSize(int w, int h)
{
    setSize(w, h);
}

void CEthTabWidget::sizePage(QWidget* page)
{
    page->setFixedSize(width(), height() - m_pTabBar->height());
}

void CEthTabWidget::addTab(QWidget* page, const QString& text)
{
    if (!page) {
        qDebug() << "CEthTabWidget: no page for tab" << text;
        return;
    }
    m_pTabBar->addTab(text);
    sizePage(page);
    m_pPageStack->addWidget(page);
}

void CEthTabWidget::insertTab(int row, int column, int index, QWidget* page, const QString& text)
{
    if (!page || index < 0 || index > count()) {
        qDebug() << "CEthTabWidget: cannot insert tab" << text << "at" << index;
        return;
    }
    // The page goes in first, and the lists make room for it, so that the
    // selection the bar makes lands on the new page.
    sizePage(page);
    m_pPageStack->insertWidget(index, page);
    // The lists hold positions, so entries at or behind the new tab move up: locks on 1 and 3
    // become 1 and 4 after an insert at 2. The labels carry their own lock flag and need no
    // change.
    for (QList<int>* list : {&m_lockTabList, &m_autoUpdateTabList}) {
        for (int& i : *list) {
            if (i >= index)
                ++i;
        }
    }
    m_pTabBar->insertTab(row, column, index, text);
}

void CEthTabWidget::removeTab(int index)
{
    if (index < 0 || index >= count()) {
        qDebug() << "CEthTabWidget: no tab" << index << "to remove";
        return;
    }
    // Page and lists first, so that the selection the bar makes afterwards
    // finds the pages and the locks where they now are.
    m_pPageStack->removeWidget(m_pPageStack->widget(index));
    for (QList<int>* list : {&m_lockTabList, &m_autoUpdateTabList}) {
        // The removed index has to go before the others shift. With 1 and 2 listed and tab 1
        // removed, shifting first would turn 2 into 1 and lose it too.
        list->removeAll(index);
        for (int& i : *list) {
            if (i > index)
                --i;
        }
    }
    m_pTabBar->removeTab(index);
}

void CEthTabWidget::setTabVisible(int index, bool visible)
{
    m_pTabBar->setTabVisible(index, visible);
}

void CEthTabWidget::setTabText(int index, const QString& text)
{
    m_pTabBar->setTabText(index, text);
}

void CEthTabWidget::setSelectTabBgColor(const QColor& color)
{
    m_pTabBar->setSelectTabBgColor(color);
}

void CEthTabWidget::setReleaseTabBgColor(const QColor& color)
{
    m_pTabBar->setReleaseTabBgColor(color);
}

void CEthTabWidget::setSelectTabTextColor(const QColor& color)
{
    m_pTabBar->setSelectTabTextColor(color);
}

void CEthTabWidget::setReleaseTabTextColor(const QColor& color)
{
    m_pTabBar->setReleaseTabTextColor(color);
}

void CEthTabWidget::addSeparator()
{
    m_pTabBar->wrap();
}

int CEthTabWidget::currentIndex() const
{
    return m_pTabBar->currentTab();
}

int CEthTabWidget::count() const
{
    return m_pTabBar->count();
}

// A negative index locks all tabs. The loop then runs from 0 to count() - 1; for i = 2 it runs
// once, with t = 2. The test for presence keeps the list free of duplicates.
void CEthTabWidget::lockTab(int i)
{
    if (i >= count())
        return;
    for (int t = i < 0 ? 0 : i; t <= (i < 0 ? count() - 1 : i); ++t) {
        if (!m_lockTabList.contains(t)) {
            m_lockTabList.append(t);
            m_pTabBar->lockTab(t);
        }
    }
}

// A negative index unlocks every listed tab; the labels are reset before the list that names them
// is cleared.
void CEthTabWidget::unlockTab(int i)
{
    if (i >= count())
        return;
    if (i < 0) {
        for (int t : m_lockTabList)
            m_pTabBar->unlockTab(t);
        m_lockTabList.clear();
        return;
    }
    if (m_lockTabList.removeAll(i) > 0)
        m_pTabBar->unlockTab(i);
}

// Marks a page to receive updateParm() even while it is not the current one. A negative index
// marks all pages.
void CEthTabWidget::openTabAutoUpdate(int i)
{
    if (i >= count())
        return;
    for (int t = i < 0 ? 0 : i; t <= (i < 0 ? count() - 1 : i); ++t) {
        if (!m_autoUpdateTabList.contains(t))
            m_autoUpdateTabList.append(t);
    }
}

void CEthTabWidget::closeTabAutoUpdate(int i)
{
    if (i >= count())
        return;
    if (i < 0)
        m_autoUpdateTabList.clear();
    else
        m_autoUpdateTabList.removeAll(i);
}

// Passes the data to every auto-update page and to the current page, which is added only if not
// listed, so that it gets the data once. Positions without a page and pages of neither family are
// skipped.
void CEthTabWidget::updateParm(void* data, size_t length)
{
    if (!m_pPageStack)
        return;
    QList<int> targets = m_autoUpdateTabList;
    const int current = currentIndex();
    if (!m_autoUpdateTabList.contains(current))
        targets.append(current);
    for (int i : targets) {
        QWidget* page = m_pPageStack->widget(i);
        if (!page)
            continue;
        // Pages carry their own class names: ask for the family, not the name.
        if (page->inherits("CEthWidget"))
            static_cast<CEthWidget*>(page)->updateParm(data, length);
        else if (page->inherits("CGraphicsView"))
            static_cast<CGraphicsView*>(page)->updateParm(data, length);
    }
}

// A locked index is turned down before anything changes, including the page.
void CEthTabWidget::setCurrentIndex(int index)
{
    if (m_lockTabList.contains(index))
        return;
    // The bar goes first, since updateParm() finds the page to refresh through currentIndex(),
    // which asks the bar.
    m_pTabBar->setCurrentTab(index);
    m_pPageStack->setCurrentIndex(index);
    // A page outside the auto-update list may have missed data while hidden, so it is refreshed on
    // being shown. The pointer is null although the length is 1024: pages must test the pointer,
    // not the length.
    if (!m_autoUpdateTabList.contains(index))
        updateParm(nullptr, 1024);
    emit currentChanged(index);
}
