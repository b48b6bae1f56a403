// The multi-row tab widget of the page containers: a bar of touch tabs above
// a page stack. The row that holds the current tab is laid out at the bottom,
// next to the pages. Tabs can be hidden, locked and renamed, and pages put on
// an auto-update list so that they receive every parameter update.
#pragma once

#include <QColor>
#include <QList>

#include "ethwidget.h"

class QHBoxLayout;
class QVBoxLayout;
class CEthStackedWidget;

// One tab.
class CEthTabLabel : public CEthWidget {
    Q_OBJECT

public:
    CEthTabLabel(const QString& text, int row, int column, int index, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return m_text; }
    // A negative index is ignored.
    void setIndex(int index);
    int index() const { return m_index; }
    int row() const { return m_row; }
    int column() const { return m_column; }
    void setSelected(bool selected);
    bool isSelected() const { return bIsSelected; }
    void setLocked(bool locked);
    bool isLocked() const { return bIsLocked; }
    void setSelectColor(const QColor& color) { m_selectColor = color; }
    void setReleaseColor(const QColor& color) { m_releaseColor = color; }
    void setSelectTextColor(const QColor& color) { m_selectTextColor = color; }
    void setReleaseTextColor(const QColor& color) { m_releaseTextColor = color; }

signals:
    // A touch released over an unlocked tab.
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    int m_index;
    int m_row;
    int m_column;
    bool bIsSelected = false;
    bool bIsLocked = false;
    QColor m_selectColor = QColor(0, 0, 255);
    QColor m_releaseColor = QColor(132, 130, 132);
    QColor m_selectTextColor = Qt::white;
    QColor m_releaseTextColor = Qt::white;
};

// The rows of tabs.
class CEthTabBar : public CEthWidget {
    Q_OBJECT

public:
    explicit CEthTabBar(QWidget* parent = nullptr);

    // Appends a tab to the last row; no tab becomes current.
    void addTab(const QString& text);
    // Inserts a tab at list position `index` (0 to count) and makes it current.
    void insertTab(int row, int column, int index, const QString& text);
    // Removes the tab at position i and makes the tab now at min(count - 1, i)
    // current; emits tabChanged for it (-1 when no tab is left).
    void removeTab(int i);
    // Position i (0 when outside the list) becomes current. Emits nothing.
    void setCurrentTab(int i);
    int currentTab() const { return m_tabIndex; }
    int count() const { return int(m_tabList.size()); }
    void setTabVisible(int index, bool visible);
    // The first position from i upward, then from i downward, whose tab is
    // not hidden; -1 when every tab is hidden.
    int nearbyVisibleTab(int i) const;
    // The tabs of a row that are not hidden, in list order.
    QList<CEthTabLabel*> tabs(int row) const;
    // Later tabs go to a new row; the bar grows by 30.
    void wrap();
    void lockTab(int i);
    void unlockTab(int i);
    void setTabText(int index, const QString& text);
    void setSelectTabBgColor(const QColor& color);
    void setReleaseTabBgColor(const QColor& color);
    void setSelectTabTextColor(const QColor& color);
    void setReleaseTabTextColor(const QColor& color);
    void setWidth(int w) override;

    // Rebuilds the rows: ascending, the current tab's row last; the visible
    // tabs of a row share the bar's width equally, 30 high.
    void repaint();

    CEthTabLabel* tabAt(int i) const { return m_tabList.value(i); }
    int currentRow() const { return m_curRow; }
    int lastRow() const { return m_rowIndex; }
    // The row layouts top to bottom, as the last rebuild left them.
    QList<QHBoxLayout*> rowLayouts() const;

signals:
    void tabChanged(int index);

private slots:
    void changeTab();

private:
    CEthTabLabel* makeTab(const QString& text, int row, int column, int index);
    static bool isTabHidden(const CEthTabLabel* tab);

    QVBoxLayout* m_pMainLayout = nullptr;
    QHBoxLayout* m_pCurHLayout = nullptr;
    QList<CEthTabLabel*> m_tabList;
    CEthTabLabel* m_pPreTab = nullptr;
    CEthTabLabel* m_pCurTab = nullptr;
    int m_tabIndex = 0;
    int m_rowIndex = 0;
    int m_colIndex = 0;
    int m_curRow = -1;
    QColor m_selectColor = QColor(0, 0, 255);
    QColor m_releaseColor = QColor(132, 130, 132);
    QColor m_selectTextColor = Qt::white;
    QColor m_releaseTextColor = Qt::white;
};

class CEthTabWidget : public CEthWidget {
    Q_OBJECT

public:
    // Sized to the parent, or 300 x 200 without one.
    explicit CEthTabWidget(QWidget* parent = nullptr);

    bool initialize() override;
    // The widget w x h, the bar w - 2 wide, the stack w x (h - bar height).
    void setSize(int w, int h) override;
    void setFixedSize(int w, int h) override;
    using CEthWidget::setFixedSize;

    // A null page, or an index outside 0..count for insertTab and outside the
    // tabs for removeTab, is ignored with a debug line.
    void addTab(QWidget* page, const QString& text);
    void insertTab(int row, int column, int index, QWidget* page, const QString& text);
    // Takes the page out (it is not destroyed); the lock and auto-update
    // lists forget the index and the higher indices move down by one.
    void removeTab(int index);
    void setTabVisible(int index, bool visible);
    void setTabText(int index, const QString& text);
    void setSelectTabBgColor(const QColor& color);
    void setReleaseTabBgColor(const QColor& color);
    void setSelectTabTextColor(const QColor& color);
    void setReleaseTabTextColor(const QColor& color);
    // Tabs added from now on go to a new row.
    void addSeparator();
    int currentIndex() const;
    int count() const;

    // i < 0: every tab. A locked tab cannot be selected.
    void lockTab(int i);
    void unlockTab(int i);
    bool isTabLocked(int i) const { return m_lockTabList.contains(i); }
    QList<int> lockedTabs() const { return m_lockTabList; }
    // i < 0: every tab. Listed pages receive every updateParm.
    void openTabAutoUpdate(int i);
    void closeTabAutoUpdate(int i);
    QList<int> autoUpdateTabs() const { return m_autoUpdateTabList; }

    // Hands the block to the auto-update pages in list order, then to the
    // current page unless it is listed; CEthWidget and CGraphicsView pages
    // take it, other widgets are skipped.
    void updateParm(void* data, size_t length) override;

    CEthTabBar* tabBar() const { return m_pTabBar; }
    CEthStackedWidget* pageStack() const { return m_pPageStack; }

public slots:
    // Nothing for a locked tab. Otherwise: the bar's current tab, the page
    // (after its apply()), updateParm(nullptr, 1024) unless the page is on the
    // auto-update list, then currentChanged.
    void setCurrentIndex(int index);

signals:
    void currentChanged(int index);

private:
    void sizePage(QWidget* page);

    QVBoxLayout* m_pMainLayout = nullptr;
    CEthTabBar* m_pTabBar = nullptr;
    CEthStackedWidget* m_pPageStack = nullptr;
    QList<int> m_lockTabList;
    QList<int> m_autoUpdateTabList;
};
