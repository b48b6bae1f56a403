// The multi-row tab widget.
#include <QHBoxLayout>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "ethstackedwidget.h"
#include "ethtabwidget.h"
#include "gui_artifacts.h"
#include "probe_page.h"

namespace {

using widgettest::CallLog;
using widgettest::ProbePage;
using widgettest::ProbeView;

// A tab widget with one probe page per caption.
struct Tabs {
    // Must stay declared before the widget: the pages write to it through a pointer, and members
    // are destroyed in reverse order, so the log outlives the pages.
    CallLog log;
    CEthTabWidget widget;

    explicit Tabs(const QStringList& captions, int w = 602, int h = 300)
    {
        widget.setSize(w, h);
        for (const QString& c : captions)
            widget.addTab(new ProbePage(c.toStdString(), &log), c);
        // Drops whatever adding the pages logged, so that a test sees only its own actions.
        log.clear();
    }
    CEthTabBar* bar() { return widget.tabBar(); }
    void click(int position) { QTest::mouseClick(bar()->tabAt(position), Qt::LeftButton); }
};

// The first argument of every recorded signal, in order, so that count and values can be checked
// together.
std::vector<int> signalArgs(const QSignalSpy& spy)
{
    std::vector<int> args;
    for (const auto& call : spy)
        args.push_back(call.at(0).toInt());
    return args;
}

TEST(CEthTabWidgetTest, TabsShareTheBarWidth)
{
    for (int barWidth : {600, 601}) {
        SCOPED_TRACE(barWidth);
        // The bar is 2 pixels narrower than the widget. Four tabs share 600 or 601 pixels, and the
        // remainder is dropped.
        Tabs t({"Setup", "Summary", "Line", "Events"}, barWidth + 2);
        EXPECT_EQ(t.bar()->width(), barWidth);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(t.bar()->tabAt(i)->size(), QSize(150, 30));
    }
}

TEST(CEthTabWidgetTest, NewTabsAreNotCurrentUntilSelected)
{
    Tabs t({"A", "B", "C"});
    // A current tab equal to the number of tabs means that none is selected yet; the row is then
    // -1.
    EXPECT_EQ(t.bar()->currentTab(), 3);
    EXPECT_EQ(t.bar()->currentRow(), -1);
    // An index past the end selects the first tab.
    t.bar()->setCurrentTab(7);
    EXPECT_EQ(t.bar()->currentTab(), 0);
    EXPECT_TRUE(t.bar()->tabAt(0)->isSelected());
}

TEST(CEthTabWidgetTest, SeparatorStartsARowAndTheCurrentRowGoesLast)
{
    Tabs t({"A", "B"});
    // The separator opens the new row at once, so the bar grows to 60 pixels before the row has a
    // tab.
    t.widget.addSeparator();
    EXPECT_EQ(t.bar()->height(), 60);
    t.widget.addTab(new QWidget, "C");
    EXPECT_EQ(t.bar()->tabAt(2)->row(), 1);

    // rowLayouts lists the rows from top to bottom, and indexOf returns -1 for a tab that is not
    // in the layout. The row with the current tab is placed last, next to the page.
    t.widget.setCurrentIndex(2);  // current row 1: rows in order 0, 1
    QList<QHBoxLayout*> rows = t.bar()->rowLayouts();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_GE(rows.last()->indexOf(t.bar()->tabAt(2)), 0);

    t.widget.setCurrentIndex(0);  // current row 0 moves below row 1
    rows = t.bar()->rowLayouts();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_GE(rows.first()->indexOf(t.bar()->tabAt(2)), 0);
    EXPECT_GE(rows.last()->indexOf(t.bar()->tabAt(0)), 0);
    EXPECT_EQ(t.bar()->tabAt(2)->width(), 600);  // alone in its row
}

TEST(CEthTabWidgetTest, LockedTabsCannotBeSelected)
{
    Tabs t({"A", "B", "C", "D"});
    t.widget.setCurrentIndex(0);
    // The bar and the widget each have their own signal, and a refused selection must trigger
    // neither.
    QSignalSpy bar(t.bar(), &CEthTabBar::tabChanged);
    QSignalSpy widget(&t.widget, &CEthTabWidget::currentChanged);
    t.widget.lockTab(2);
    EXPECT_TRUE(t.widget.isTabLocked(2));
    EXPECT_TRUE(t.bar()->tabAt(2)->isLocked());
    // A locked tab refuses both the mouse and a call from code.
    t.click(2);
    t.widget.setCurrentIndex(2);
    EXPECT_EQ(bar.count(), 0);
    EXPECT_EQ(widget.count(), 0);
    EXPECT_EQ(t.widget.currentIndex(), 0);

    t.click(0);  // the current tab again: nothing
    EXPECT_EQ(bar.count(), 0);
    t.click(1);
    EXPECT_EQ(signalArgs(bar), std::vector<int>{1});
    EXPECT_EQ(signalArgs(widget), std::vector<int>{1});

    t.widget.lockTab(3);
    t.widget.lockTab(1);
    // An index of -1 addresses all tabs, for unlocking here and for locking below.
    t.widget.unlockTab(-1);
    EXPECT_TRUE(t.widget.lockedTabs().isEmpty());
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(t.bar()->tabAt(i)->isLocked());
    t.widget.lockTab(-1);
    EXPECT_EQ(t.widget.lockedTabs(), (QList<int>{0, 1, 2, 3}));
    t.widget.lockTab(9);  // no such tab
    EXPECT_EQ(t.widget.lockedTabs().size(), 4);
}

TEST(CEthTabWidgetTest, HidingAndShowingTabs)
{
    struct Case {
        const char* name;
        int current;
        std::vector<int> hideFirst;  // hidden before the step
        int index;
        bool visible;
        int expectCurrent;
        std::vector<int> expectSignals;
    };
    // Hiding a tab moves the selection to the next visible tab above it, or else to the one below,
    // even if the hidden tab was not the current one: with 0 current, hiding 2 selects 3. If no
    // other tab is visible, the current index stays and nothing is signalled. Showing a tab
    // selects it.
    const Case cases[] = {
        {"hideGoesUp", 0, {}, 2, false, 3, {3}},
        {"hideWhileCurrent", 2, {}, 2, false, 3, {3}},
        {"hideGoesDownWhenAboveIsHidden", 0, {3}, 2, false, 1, {1}},
        {"hideTheOnlyVisible", 2, {0, 1, 3}, 2, false, 2, {}},
        {"showMakesCurrent", 0, {2}, 2, true, 2, {2}},
        {"noSuchTab", 1, {}, 9, false, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tabs t({"A", "B", "C", "D"});
        t.widget.setCurrentIndex(c.current);
        // Hides the tab directly and not through the widget, which sets up the state without
        // moving the selection.
        for (int h : c.hideFirst)
            t.bar()->tabAt(h)->hide();
        QSignalSpy spy(t.bar(), &CEthTabBar::tabChanged);
        t.widget.setTabVisible(c.index, c.visible);
        EXPECT_EQ(t.widget.currentIndex(), c.expectCurrent);
        EXPECT_EQ(signalArgs(spy), c.expectSignals);
    }
}

TEST(CEthTabWidgetTest, RemovingTheOnlyTab)
{
    Tabs t({"A"});
    t.widget.setCurrentIndex(0);
    QSignalSpy spy(t.bar(), &CEthTabBar::tabChanged);
    t.widget.removeTab(0);
    // The signal carries -1 for no tab left, while currentTab reads 0 afterwards.
    EXPECT_EQ(signalArgs(spy), std::vector<int>{-1});
    EXPECT_EQ(t.bar()->currentTab(), 0);
    EXPECT_EQ(t.widget.count(), 0);
    EXPECT_EQ(t.widget.pageStack()->count(), 0);
}

TEST(CEthTabWidgetTest, PagesAreToldInOrderWhenTheyComeIntoView)
{
    Tabs t({"p0", "p1", "p2", "p3"});
    t.widget.setCurrentIndex(0);
    // The order of these two calls matters: pages are updated in the order they were listed, so p2
    // comes before p0.
    t.widget.openTabAutoUpdate(2);
    t.widget.openTabAutoUpdate(0);
    t.log.clear();

    t.click(1);  // not listed: listed pages in list order, then the new one
    // The new page is applied while the old index is still current. The updates follow, with no
    // data and a size of 1024.
    EXPECT_EQ(t.log, (CallLog{"apply p1 while 0", "update p2 null 1024", "update p0 null 1024",
                             "update p1 null 1024"}));
    t.log.clear();
    t.widget.setCurrentIndex(2);  // listed: no refresh call
    EXPECT_EQ(t.log, CallLog{"apply p2 while 1"});

    t.log.clear();
    int block = 0;
    t.widget.updateParm(&block, 36);  // the current page is listed: once
    EXPECT_EQ(t.log, (CallLog{"update p2 data 36", "update p0 data 36"}));

    // Clears the list, after which a block reaches only the current page.
    t.widget.closeTabAutoUpdate(-1);
    t.log.clear();
    t.widget.updateParm(nullptr, 8);
    EXPECT_EQ(t.log, CallLog{"update p2 null 8"});
}

TEST(CEthTabWidgetTest, GraphicsPagesTakeTheBlockAndPlainPagesAreSkipped)
{
    CallLog log;
    CEthTabWidget widget;
    auto* view = new ProbeView("view", &log);
    widget.addTab(new QWidget, "plain");
    widget.addTab(view, "graph");
    // Lists every page, including the plain widget, which cannot take a block and has to be passed
    // over even while it is current.
    widget.openTabAutoUpdate(-1);
    widget.setCurrentIndex(0);
    int block = 0;
    widget.updateParm(&block, 1024);
    EXPECT_EQ(log, (CallLog{"update view data 1024"}));
    // The view must receive the caller's own pointer and not a copy of the block.
    EXPECT_EQ(view->lastParmData(), &block);
}

TEST(CEthTabWidgetTest, RemovingATabRenumbersLocksAndAutoUpdates)
{
    Tabs t({"p0", "p1", "p2", "p3"});
    t.widget.setCurrentIndex(0);
    t.widget.lockTab(3);
    t.widget.lockTab(1);
    t.widget.openTabAutoUpdate(3);
    t.widget.openTabAutoUpdate(1);
    t.log.clear();
    // Entries for the removed tab disappear and higher ones move down by one, so the lists holding
    // 3 and 1 end up holding just 2.
    t.widget.removeTab(1);
    // The tab now at 1 becomes current: the page behind it is p2.
    ASSERT_FALSE(t.log.empty());
    // Only the first entry is compared, as updates of listed pages may follow it.
    EXPECT_EQ(t.log.front(), "apply p2 while 0");
    EXPECT_EQ(t.widget.currentIndex(), 1);
    EXPECT_EQ(t.widget.lockedTabs(), QList<int>{2});
    EXPECT_EQ(t.widget.autoUpdateTabs(), QList<int>{2});
    EXPECT_TRUE(t.bar()->tabAt(2)->isLocked());
    EXPECT_EQ(t.bar()->tabAt(2)->text(), "p3");
    EXPECT_FALSE(t.widget.isTabLocked(1));
}

TEST(CEthTabWidgetTest, InsertingATabSelectsItsPage)
{
    Tabs t({"p0", "p1"});
    t.widget.setCurrentIndex(1);
    t.widget.lockTab(1);
    t.log.clear();
    // The new page goes in at index 1 and pushes p1 to 2. The lock has to move along with p1, or
    // the new tab would be locked instead.
    t.widget.insertTab(0, 1, 1, new ProbePage("new", &t.log), "new");
    EXPECT_EQ(t.widget.currentIndex(), 1);
    EXPECT_EQ(t.bar()->tabAt(1)->text(), "new");
    EXPECT_EQ(t.widget.lockedTabs(), QList<int>{2});
    EXPECT_TRUE(t.bar()->tabAt(2)->isLocked());
    EXPECT_EQ(t.widget.pageStack()->currentIndex(), 1);
    ASSERT_FALSE(t.log.empty());
    // The old page had already moved to index 2 when the new one was applied.
    EXPECT_EQ(t.log.front(), "apply new while 2");
}

TEST(CEthTabWidgetTest, BadArgumentsAreIgnored)
{
    Tabs t({"p0"});
    t.widget.addTab(nullptr, "none");
    // Index 5 is too far for a widget with one tab. The page gets a parent here, so it is still
    // deleted although it is refused.
    t.widget.insertTab(0, 0, 5, new QWidget(&t.widget), "far");
    t.widget.insertTab(0, 0, 0, nullptr, "none");
    t.widget.removeTab(3);
    t.widget.removeTab(-1);
    EXPECT_EQ(t.widget.count(), 1);
    EXPECT_EQ(t.widget.pageStack()->count(), 1);
}

TEST(CEthTabWidgetTest, GrabOfTwoRowsWithALockedTab)
{
    Tabs t({"Setup", "Summary", "Line Status"}, 602, 200);
    t.widget.addSeparator();
    for (const char* c : {"Errors", "Alarms", "Events"})
        t.widget.addTab(new ProbePage(c, &t.log), c);
    t.widget.setBackgroundColor(Qt::white);
    // Tabs are numbered across the rows, so 4 is the middle tab of the second row.
    t.widget.lockTab(4);
    t.widget.setCurrentIndex(1);
    t.widget.show();
    const QString path = b500test::saveGrab(&t.widget, "widgets", "tab-widget-two-rows-locked");
    ASSERT_FALSE(path.isEmpty());
    // Row 0 holds the current tab, so it is laid out below row 1.
    EXPECT_GT(t.bar()->tabAt(1)->y(), t.bar()->tabAt(4)->y());
    // One row of 30 pixels lies above it.
    EXPECT_EQ(t.bar()->tabAt(1)->y(), 30);
}

}  // namespace
