// The chassis base widget, label and style store.
#include <QImage>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "clabel.h"
#include "cwidget.h"
#include "cwidgetstyle.h"
#include "gui_artifacts.h"

namespace {

// Renders the whole widget anew on each call, so it reflects the latest state. Tests that read
// many pixels grab once and keep the image instead.
QColor pixel(QWidget& w, int x, int y)
{
    return w.grab().toImage().pixelColor(x, y);
}

// The expected edge colour is kept apart from the border colour because an unset border colour
// falls back to the background. In these cases innerX equals width, as the stroke starts at column
// 0.
struct BorderCase {
    const char* name;
    int width;
    QColor border;     // as set; invalid means not set
    QColor expectEdge; // colour expected on the stroke
    int innerX;        // first column inside the stroke
};

// Checks on the middle row and column that the stroke takes its room from the widget's own area.
// With width 3 on a 40 by 20 widget, columns 0 to 2 and 37 to 39 and rows 0 to 2 and 17 to 19 are
// border.
TEST(CWidgetPaint, BorderLiesInsideTheWidget)
{
    const QColor bg(10, 120, 10);
    const BorderCase cases[] = {
        {"width1", 1, Qt::red, Qt::red, 1},
        {"width3", 3, Qt::blue, Qt::blue, 3},
        {"invalidBorderTakesBackground", 2, QColor(), bg, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CWidget w;
        w.setSize(40, 20);
        w.setBackgroundColor(bg);
        w.setBorderColor(c.border);
        w.setBorderWidth(c.width);
        const QImage img = w.grab().toImage();
        for (int x = 0; x < c.innerX; ++x) {
            EXPECT_EQ(img.pixelColor(x, 10), c.expectEdge) << "left column " << x;
            EXPECT_EQ(img.pixelColor(39 - x, 10), c.expectEdge) << "right column " << x;
            EXPECT_EQ(img.pixelColor(20, x), c.expectEdge) << "top row " << x;
            EXPECT_EQ(img.pixelColor(20, 19 - x), c.expectEdge) << "bottom row " << x;
        }
        // One pixel further in must be fill again, which catches a stroke that is drawn too wide.
        EXPECT_EQ(img.pixelColor(c.innerX, 10), bg);
        EXPECT_EQ(img.pixelColor(39 - c.innerX, 10), bg);
        EXPECT_EQ(img.pixelColor(20, c.innerX), bg);
    }
}

// Black on white makes even a one-pixel stroke visible at column 0, so the test covers both the
// stored 0 and the painting.
TEST(CWidgetPaint, NegativeBorderStoresZeroAndDrawsNone)
{
    CWidget w;
    w.setSize(20, 10);
    w.setBackgroundColor(Qt::white);
    w.setBorderColor(Qt::black);
    w.setBorderWidth(-5);
    EXPECT_EQ(w.getBorderWidth(), 0);
    EXPECT_EQ(pixel(w, 0, 5), QColor(Qt::white));
}

// The picture covers pixels 0 to 3 both ways. (4, 4) is the first diagonal pixel beyond it and
// must be white, so the picture is neither stretched nor tiled over the widget.
TEST(CWidgetPaint, PictureSitsAtTheTopLeftOverTheFill)
{
    QPixmap pic(4, 4);
    pic.fill(Qt::red);
    CWidget w;
    w.setSize(20, 10);
    w.setBackgroundColor(Qt::white);
    w.setBackground(pic);
    EXPECT_EQ(pixel(w, 0, 0), QColor(Qt::red));
    EXPECT_EQ(pixel(w, 3, 3), QColor(Qt::red));
    EXPECT_EQ(pixel(w, 4, 4), QColor(Qt::white));
}

TEST(CWidgetVirtuals, BaseBehaviour)
{
    CWidget w;
    EXPECT_EQ(w.type(), 0x10001u);
    EXPECT_TRUE(w.initialize());
    EXPECT_TRUE(w.load("p"));
    EXPECT_TRUE(w.save("p"));
    EXPECT_TRUE(w.isAutoStyleEnabled());
    // setSize() fixes the size: minimum and maximum both become 70 by 60, so a layout cannot
    // stretch or shrink the widget.
    w.setSize(QSize(70, 60));
    EXPECT_EQ(w.minimumSize(), QSize(70, 60));
    EXPECT_EQ(w.maximumSize(), QSize(70, 60));
    // Each setter has to move the limit of its own direction, up from 70 to 90 for the width and
    // down from 60 to 30 for the height, without touching the other.
    w.setWidth(90);
    w.setHeight(30);
    EXPECT_EQ(w.maximumSize(), QSize(90, 30));
    // Reached through a base pointer, the chassis setFixedSize is the one run.
    CWidget* base = &w;
    base->setFixedSize(11, 12);
    EXPECT_EQ(w.maximumSize(), QSize(11, 12));
}

TEST(CLabelTest, DefaultsAndSetters)
{
    CLabel l("abc");
    EXPECT_EQ(l.type(), 0x10000u);
    EXPECT_EQ(l.text(), "abc");
    EXPECT_EQ(l.textColor(), QColor(Qt::black));
    EXPECT_EQ(l.wrapMode(), CLabel::NoWrap);
    l.setTextSize(13);
    EXPECT_EQ(l.textSize(), 13);
    l.setAlignment(Qt::AlignCenter);
    EXPECT_EQ(l.alignment(), Qt::AlignCenter);
    l.setWrapMode(CLabel::WordWrap);
    EXPECT_EQ(l.wrapMode(), CLabel::WordWrap);
}

TEST(CLabelTest, TextIsDrawnInsideTheBorderAndClipped)
{
    CLabel l;
    l.setSize(60, 20);
    l.setBackgroundColor(Qt::white);
    l.setBorderColor(Qt::black);
    l.setBorderWidth(1);
    l.setTextColor(Qt::red);
    l.setTextSize(30);  // far taller than the label: clipping keeps the frame
    l.setText(QString(20, QChar(0x2588)));  // full blocks cover the text box
    const QImage img = l.grab().toImage();
    // Columns 0 and 59 and row 0 are the one-pixel frame. They must stay black although the
    // oversized text would spill over them if it were not clipped.
    EXPECT_EQ(img.pixelColor(0, 10), QColor(Qt::black));
    EXPECT_EQ(img.pixelColor(59, 10), QColor(Qt::black));
    EXPECT_EQ(img.pixelColor(30, 0), QColor(Qt::black));
    int red = 0;
    for (int x = 1; x < 59; ++x)
        red += img.pixelColor(x, 10) == QColor(Qt::red);
    // One pure red pixel between the frame columns is enough. Glyph edges may be blended with the
    // white fill, so an exact count would depend on the font rendering.
    EXPECT_GT(red, 0);
}

// The entries build on each other. FieldAll gives size 11 and green text, FieldValue is skipped,
// and FieldName then sets size 12 and a yellow background. The text stays green because the
// FieldName entry sets no foreground colour.
TEST(CLabelTest, WidgetStyleTakesFieldAllAndFieldNameEntriesWhileAutoStyleIsOn)
{
    WidgetStyle ws;
    Style all;
    all.field = Style::FieldAll;
    all.font = QFont("DejaVu Sans", 11);
    all.foregroundColor = Qt::green;
    Style value;
    value.field = Style::FieldValue;
    value.font = QFont("DejaVu Sans", 20);
    value.backgroundColor = Qt::red;
    Style name;
    name.field = Style::FieldName;
    name.font = QFont("DejaVu Sans", 12);
    name.backgroundColor = Qt::yellow;
    ws.styles = {all, value, name};

    CLabel off;
    off.setAutoStyleEnabled(false);
    // Read before the style is offered, since the default font size differs between platforms.
    const QFont before = off.font();
    off.setWidgetStyle(ws);
    EXPECT_EQ(off.font(), before);
    EXPECT_EQ(off.textColor(), QColor(Qt::black));

    CLabel on;
    on.setWidgetStyle(ws);
    EXPECT_EQ(on.font().pointSize(), 12);
    EXPECT_EQ(on.textColor(), QColor(Qt::green));
    EXPECT_EQ(on.getBackgroundColor(), QColor(Qt::yellow));
}

TEST(CWidgetStyleTest, FixedValues)
{
    EXPECT_EQ(CWidgetStyle::getColor(6), QColor(200, 200, 230));
    EXPECT_EQ(CWidgetStyle::getColor(NameCellColor), QColor(200, 200, 230));
    // An unknown colour number gives an invalid QColor, which the painting tests above show being
    // replaced by the background when used as a border.
    EXPECT_FALSE(CWidgetStyle::getColor(99).isValid());
    EXPECT_TRUE(CWidgetStyle::getFont(IndicatorFont).bold());
    const QPixmap lock = CWidgetStyle::getLockStatus(LockClosed);
    // A missing lock picture stops the test here, before its size is checked.
    ASSERT_FALSE(lock.isNull());
    EXPECT_EQ(lock.size(), QSize(16, 16));
    EXPECT_TRUE(CWidgetStyle::getLockStatus(1).isNull());
}

TEST(CWidgetStyleTest, NamedStyles)
{
    const char* known[] = {"CEthLabel",        "CParmLineEdit", "CParmLabel",
                           "CEthLineEdit",     "CEthComboBox",  "CEthParmLineEdit",
                           "CEthParmLine",     "CEthParmComboBox", "CParmLineEditCombo"};
    for (const char* name : known) {
        // The flag starts with the opposite of the expected result, here and below for the unknown
        // name, so the check fails if the lookup never writes it.
        bool ok = false;
        const WidgetStyle ws = CWidgetStyle::getWidgetStyle(name, &ok);
        EXPECT_TRUE(ok) << name;
        EXPECT_EQ(ws.name, name);
        EXPECT_FALSE(ws.styles.isEmpty()) << name;
    }
    bool ok = true;
    const WidgetStyle none = CWidgetStyle::getWidgetStyle("NoSuchStyle", &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(none.name.isEmpty());
    EXPECT_TRUE(none.styles.isEmpty());
    // The flag is optional. Without it, a caller can still tell an unknown name by the empty style
    // list.
    EXPECT_TRUE(CWidgetStyle::getWidgetStyle("NoSuchStyle").styles.isEmpty());
}

TEST(CWidgetStyleTest, GrabOfLabelsAndLock)
{
    // The strip is declared first, so its two children on the stack are destroyed before it and it
    // never tries to delete them.
    CWidget strip;
    strip.setSize(200, 30);
    strip.setBackgroundColor(Qt::white);
    CLabel name("Name", &strip);
    name.setGeometry(0, 0, 100, 30);
    name.setBackgroundColor(CWidgetStyle::getColor(NameCellColor));
    name.setBorderColor(Qt::black);
    name.setBorderWidth(1);
    CWidget lock(&strip);
    lock.setGeometry(120, 7, 16, 16);
    lock.setBackground(CWidgetStyle::getLockStatus(LockClosed));
    EXPECT_FALSE(b500test::saveGrab(&strip, "widgets", "libcwidget-label-lock").isEmpty());
    const QImage img = strip.grab().toImage();
    EXPECT_EQ(img.pixelColor(50, 15), QColor(200, 200, 230));
    // The lock covers x 120 to 135 and y 7 to 22, so (128, 18) is its own pixel (8, 11), below the
    // middle.
    EXPECT_NE(img.pixelColor(128, 18), QColor(Qt::white));  // the lock body
}

}  // namespace
