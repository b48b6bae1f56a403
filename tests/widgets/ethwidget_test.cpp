// The page base widget, the page stack and the preset label.
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "ethlabel.h"
#include "ethstackedwidget.h"
#include "ethwidget.h"
#include "probe_page.h"

namespace {

using widgettest::CallLog;
using widgettest::ProbePage;

// Each case grabs a 50 by 30 widget and samples row 15 and column 25, clear of the corners. For
// width 3, columns 0 to 2 and 47 to 49 and rows 27 to 29 must be red, while columns 3 and 46 must
// already show the fill.
TEST(CEthWidgetPaint, BorderCases)
{
    const QColor bg(30, 60, 200);
    struct Case {
        const char* name;
        int width;
        QColor border;
        int stored;
        QColor edge;  // pixel (0, mid)
        int inner;    // first column of the fill
    };
    const Case cases[] = {
        {"width1", 1, Qt::red, 1, Qt::red, 1},
        {"width3", 3, Qt::red, 3, Qt::red, 3},
        {"negative", -5, Qt::red, 0, bg, 0},
        {"invalidBorderTakesFill", 2, QColor(), 2, bg, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CEthWidget w;
        w.setSize(50, 30);
        w.setBackgroundColor(bg);
        w.setBorderColor(c.border);
        w.setBorderWidth(c.width);
        // The stored width is checked apart from the picture: -5 must read back as 0, not as a
        // negative stroke width.
        EXPECT_EQ(w.getBorderWidth(), c.stored);
        const QImage img = w.grab().toImage();
        // For the negative case inner is 0, so this loop does not run and the two checks after it
        // test the outermost columns, 0 and 49, for plain fill.
        for (int x = 0; x < c.inner; ++x) {
            EXPECT_EQ(img.pixelColor(x, 15), c.edge);
            EXPECT_EQ(img.pixelColor(49 - x, 15), c.edge);
            EXPECT_EQ(img.pixelColor(25, 29 - x), c.edge);
        }
        EXPECT_EQ(img.pixelColor(c.inner, 15), bg);
        EXPECT_EQ(img.pixelColor(49 - c.inner, 15), bg);
    }
}

TEST(CEthWidgetTest, VirtualsAndProfile)
{
    CEthWidget w;
    EXPECT_EQ(w.type(), 0x10063u);
    EXPECT_TRUE(w.initialize());
    EXPECT_TRUE(w.load("Last configuration"));
    // load() and save() both leave the name they were given as the current profile, so the later
    // call decides what profile() returns.
    EXPECT_EQ(w.profile(), "Last configuration");
    EXPECT_TRUE(w.save("mine"));
    EXPECT_EQ(w.profile(), "mine");
    CEthWidget* base = &w;
    base->setFixedSize(20, 10);
    EXPECT_EQ(w.maximumSize(), QSize(20, 10));
    // The size was just fixed at 20 by 10, so setWidth() and setHeight() have to raise the old
    // maximum as well; otherwise it would stay at 20 by 10.
    base->setWidth(30);
    base->setHeight(40);
    EXPECT_EQ(w.maximumSize(), QSize(30, 40));
}

// The three font sizes tell the outcomes apart: 14 means the last FieldAll entry won, 11 would
// mean the first one stuck, and 20 would mean the FieldName entry was wrongly taken.
TEST(CEthWidgetTest, WidgetStyleTakesFieldAllFontsWhileAutoStyleIsOn)
{
    WidgetStyle ws;
    Style first, name, second;
    first.field = Style::FieldAll;
    first.font = QFont("DejaVu Sans", 11);
    name.field = Style::FieldName;
    name.font = QFont("DejaVu Sans", 20);
    second.field = Style::FieldAll;
    second.font = QFont("DejaVu Sans", 14);
    ws.styles = {first, name, second};

    CEthWidget off;
    off.setAutoStyleEnabled(false);
    // The default font depends on the platform, so the test compares with the font read beforehand
    // instead of a fixed size.
    const QFont before = off.font();
    off.setWidgetStyle(ws);
    EXPECT_EQ(off.font(), before);

    // Auto style is not switched on here, so this half also relies on it being on in a new widget.
    CEthWidget on;
    on.setWidgetStyle(ws);
    EXPECT_EQ(on.font().pointSize(), 14);
}

// Lowest row of the bar's interior that holds text-coloured pixels.
int lowestTextRow(const QImage& img, int x0, int x1, int y0, int y1)
{
    // Stays -1 when the area holds nothing but white, which the caller rules out before it
    // compares rows.
    int lowest = -1;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            // The break leaves just the column loop. The row loop goes on downwards, so the last
            // row stored is the lowest one with a coloured pixel.
            if (img.pixelColor(x, y) != QColor(Qt::white)) {
                lowest = y;
                break;
            }
        }
    }
    return lowest;
}

TEST(CEthWidgetTest, HistogramTextRunsDownOnlyWhenTooWide)
{
    struct Case {
        const char* name;
        QString text;
        bool oneLine;
    };
    const Case cases[] = {{"threeFit", "abc", true}, {"fourRunDown", "abcd", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CEthWidget w;
        QImage img(100, 220, QImage::Format_ARGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        HistmParam param;
        param.x = 20;
        param.y = 20;
        param.w = 30;
        param.h = 190;
        param.text = c.text;
        // The bar has the same white as the image, so a non-white pixel inside the front face can
        // come only from the text.
        param.color = Qt::white;
        w.drawHistm(&p, &param, TEXT_NOWORDWRAP);
        p.end();
        const int line = QFontMetrics(p.font()).height();
        // The front face spans x 20 to 50 and y 20 to 210. Starting two pixels in and stopping
        // short of the far sides keeps the black edges from counting as text.
        const int lowest = lowestTextRow(img, 22, 49, 22, 208);
        ASSERT_GE(lowest, 0);
        if (c.oneLine)
            EXPECT_LT(lowest, 20 + line + 2);
        else
            EXPECT_GT(lowest, 20 + 3 * line);
        // The faces: black edges and the top face above the front.
        EXPECT_EQ(img.pixelColor(20, 100), QColor(Qt::black));
        // x 60 is right of the front face, which ends at 50, and y 15 is above its top at 20, so
        // this pixel is coloured by something drawn outside the front rectangle.
        EXPECT_EQ(img.pixelColor(60, 15), QColor(Qt::black));
    }
}

// A log entry names the page being applied and the index current at that moment. "apply p1 while
// 0" therefore proves that the page was applied before the stack moved from 0 to 1. Selecting the
// current page again still applies it, while a plain QWidget is switched to without an entry.
TEST(CEthStackedWidgetTest, ApplyRunsBeforeTheSwitch)
{
    CallLog log;
    CEthStackedWidget stack;
    // The stack owns its pages. It is declared after the log and so destroyed before it, which
    // keeps the pages' log pointer valid for their whole life.
    stack.addWidget(new ProbePage("p0", &log));
    stack.addWidget(new ProbePage("p1", &log));
    auto* plain = new QWidget;
    stack.addWidget(plain);
    log.clear();

    struct Step {
        const char* name;
        int index;
        CallLog expect;
        int current;
    };
    const Step steps[] = {
        {"toPage1", 1, {"apply p1 while 0"}, 1},
        {"page1Again", 1, {"apply p1 while 1"}, 1},
        {"plainPage", 2, {}, 2},
        {"noSuchPage", 7, {}, 2},
        {"toPage0", 0, {"apply p0 while 2"}, 0},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        // The log starts empty for each step but the stack keeps its index, so the steps depend on
        // their order: toPage0 expects "while 2" because the unknown index 7 left page 2 current.
        log.clear();
        stack.setCurrentIndex(s.index);
        EXPECT_EQ(log, s.expect);
        EXPECT_EQ(stack.currentIndex(), s.current);
    }
}

// Nothing is set after construction, so these values are what the constructor alone gives a label.
TEST(CEthLabelTest, Presets)
{
    CEthLabel label("Caption");
    EXPECT_EQ(label.type(), 0x10000u);
    EXPECT_EQ(label.text(), "Caption");
    EXPECT_EQ(label.textSize(), 9);
    EXPECT_EQ(label.textColor(), QColor(Qt::black));
    EXPECT_EQ(label.alignment(), Qt::AlignLeft | Qt::AlignVCenter);
    EXPECT_EQ(label.maximumHeight(), 28);
    EXPECT_EQ(label.getBorderWidth(), 1);
    EXPECT_TRUE(label.isAutoStyleEnabled());
}

}  // namespace
