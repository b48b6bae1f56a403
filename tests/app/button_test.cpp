/*
 * Checks the picture-drawn button and the LED label by painting them into images and comparing
 * single pixels with the sprite sheets they are cut from. A marker colour in the middle of a sheet
 * cell tells which cell is shown, so the first two tests make sure of the sheets' sizes and of
 * distinct markers. homeStyle builds the style that several button tests share, and sheetPixel
 * gives the expected colour. Mouse and leave events take the button from state to state, while
 * recorded paint regions show how often and how much a widget repaints.
 */
#include "gui_util.h"
#include "images.h"
#include "qtcustombutton.h"
#include "qtmainframeleft.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

namespace {

using b500test::pixelAt;

const QString kHome = QStringLiteral(":image/TB_HOME_3states.png");

TEST(Sprites, EveryResourceHasItsSize)
{
    registerImageResources();
    struct Case {
        const char* path;
        int w, h;
    } cases[] = {
        {":image/TB_BKGROUND_NEW.PNG", 800, 60},      {":image/TB_app_common_3states.png", 210, 60},
        {":image/TB_GKCABLE_2states.png", 120, 60},   {":image/TB_BATT_12states.png", 180, 720},
        {":image/TB_STORAGE_8states.png", 180, 480},  {":image/TB_HOME_3states.png", 180, 60},
        {":image/TB_CLOSE_3states.png", 180, 60},     {":image/TB_LOCK_1State.png", 60, 60},
        {":image/wem-icon.png", 70, 60},              {":image/mode-app-70x60.png", 70, 60},
        {":image/BB_LIGHT_4states.png", 76, 19},      {":image/right-column-icon.png", 360, 280},
    };
    for (const Case& c : cases) {
        const QImage img(QString::fromLatin1(c.path));
        EXPECT_FALSE(img.isNull()) << c.path;
        EXPECT_EQ(img.size(), QSize(c.w, c.h)) << c.path;
    }
}

// Every 60 x 60 cell of a sheet has its own marker colour at its centre.
TEST(Sprites, CellMarkersAreDistinct)
{
    registerImageResources();
    for (const char* path : {":image/TB_BATT_12states.png", ":image/TB_STORAGE_8states.png"}) {
        const QImage img(QString::fromLatin1(path));
        QSet<QRgb> seen;
        // Starts at 30 and steps by 60 to hit the cell centres: 3 x 12 = 36 cells on the battery
        // sheet, 3 x 8 = 24 on the storage sheet.
        for (int y = 30; y < img.height(); y += 60)
            for (int x = 30; x < img.width(); x += 60)
            {
                EXPECT_FALSE(seen.contains(img.pixel(x, y))) << path << " " << x << "," << y;
                seen.insert(img.pixel(x, y));
            }
        // The corner must differ from the centre, or the marker would be no more than the cell's
        // fill.
        EXPECT_NE(img.pixel(0, 0), img.pixel(30, 30)) << path;
    }
}

// The caller gets a heap object. A button given the style frees it when another replaces it; a
// style that is not handed to a button has to be deleted by the test.
QtCustomButtonStyle* homeStyle(bool mask)
{
    auto* style = new QtCustomButtonStyle;
    auto cut = [&](QtCustomButton::_BtnState st, int x, int w) {
        BtnIcon_t icon;
        icon.filePath = kHome;
        icon.x = x;
        icon.y = 2;
        icon.w = w;
        icon.h = 54;
        style->setBtnIcon(st, icon);
    };
    // Only the normal cut-out ends inside its cell, at 4 + 56 = 60. The other two run past the
    // 180-pixel sheet (125 + 177 = 302, 65 + 117 = 182), so painting them depends on clipping.
    cut(QtCustomButton::normal, 4, 56);
    cut(QtCustomButton::pushed, 125, 177);
    cut(QtCustomButton::focused, 65, 117);
    style->m_bSetMask = mask;
    return style;
}

QColor sheetPixel(const QString& path, int x, int y)
{
    return QColor(QImage(path).pixel(x, y));
}

TEST(CustomButton, PressReleaseLeaveAndTheCutOutShown)
{
    QWidget top;
    // Declared after top, so it is destroyed first and has left its parent before top deletes its
    // children.
    QtCustomButton button(&top, homeStyle(false));
    button.setGeometry(0, 0, 60, 60);
    QSignalSpy clicked(&button, &QPushButton::clicked);
    QSignalSpy pressed(&button, &QPushButton::pressed);
    QSignalSpy released(&button, &QPushButton::released);

    // The marker at the centre of the cell the state shows, seen through
    // that state's cut-out (x 4, 65 or 125; y 2).
    auto marker = [](int cell) { return sheetPixel(kHome, 60 * cell + 30, 30); };
    // The probe plus the cut-out's origin gives the cell centre: 4 + 26 = 30 and 2 + 28 = 30. For
    // the later cut-outs 65 + 25 = 90 and 125 + 25 = 150, the centres of cells 1 and 2.
    const QPoint probe(26, 28);
    const QPoint laterProbe(25, 28);  // the held and released cut-outs start 5 into their cells
    EXPECT_EQ(pixelAt(&button, probe), marker(0));

    QTest::mousePress(&button, Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
    // The state is focused while the mouse button is held and becomes pushed on release, staying
    // so until the pointer leaves.
    EXPECT_EQ(button.state(), QtCustomButton::focused);
    EXPECT_EQ(pixelAt(&button, laterProbe), marker(1));
    EXPECT_EQ(clicked.count(), 0);

    // Released after the pointer moved off the button: still a click.
    QTest::mouseRelease(&button, Qt::LeftButton, Qt::NoModifier, QPoint(200, 200));
    EXPECT_EQ(button.state(), QtCustomButton::pushed);
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.at(0).at(0).toBool(), false);
    EXPECT_EQ(pixelAt(&button, laterProbe), marker(2));
    EXPECT_EQ(pressed.count(), 0);
    EXPECT_EQ(released.count(), 0);

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&button, &leave);
    EXPECT_EQ(button.state(), QtCustomButton::normal);
    EXPECT_EQ(pixelAt(&button, probe), marker(0));
}

TEST(CustomButton, CutOutsAreClippedAtTheImageAndTheButton)
{
    QWidget top;
    // Pushed cut-out: x 125, width 177 on a 180-wide sheet leaves 55 columns.
    QtCustomButton wide(&top, homeStyle(false));
    wide.setGeometry(0, 0, 90, 60);
    QtCustomButton bare(&top, nullptr);
    bare.setGeometry(0, 0, 90, 60);
    QTest::mouseRelease(&wide, Qt::LeftButton);
    // Column 54 shows sheet column 125 + 54 = 179, the last one, and row 30 shows 2 + 30 = 32.
    // Column 70 lies past the sheet's end, so it must look like a button without a style.
    EXPECT_EQ(pixelAt(&wide, QPoint(54, 30)), sheetPixel(kHome, 179, 32));
    EXPECT_EQ(pixelAt(&wide, QPoint(70, 30)), pixelAt(&bare, QPoint(70, 30)));

    // A 30 x 30 button shows the cut-out's top-left 30 x 30 pixels.
    QtCustomButton small(&top, homeStyle(false));
    small.setGeometry(0, 0, 30, 30);
    const QImage grab = small.grab().toImage();
    EXPECT_EQ(grab.size(), QSize(30, 30));
    EXPECT_EQ(QColor(grab.pixel(29, 29)), sheetPixel(kHome, 33, 31));
}

TEST(CustomButton, StyleOperations)
{
    QtCustomButtonStyle fresh;
    EXPECT_FALSE(fresh.m_bSetMask);
    QtCustomButtonStyle* masked = homeStyle(true);
    QtCustomButtonStyle* copy = masked->clone();
    EXPECT_TRUE(copy->m_bSetMask);
    EXPECT_EQ(copy->getBtnIcon(QtCustomButton::pushed).size(), 1);
    EXPECT_TRUE(copy->getBtnIcon(QtCustomButton::pushed).at(0).filePath == kHome);
    delete copy;
    delete masked;

    QtCustomButtonStyle style;
    Btntext_t t;
    t.text = "Go";
    t.font = QFont("Liberation Serif", 21);
    t.color = Qt::red;
    t.bUsingColor = 1;
    t.x = 5;
    t.y = 7;
    style.setBtnText(t);
    // Clearing resets the text, the position and bUsingColor but keeps font and colour. The values
    // set above differ from the cleared ones, so a field that was left alone would show.
    style.clearBtnText();
    const Btntext_t* after = style.getBtnText();
    EXPECT_TRUE(after->text.isEmpty());
    EXPECT_EQ(after->x, 0);
    EXPECT_EQ(after->y, 0);
    EXPECT_EQ(after->bUsingColor, 0);
    EXPECT_EQ(after->font, t.font);
    EXPECT_EQ(after->color, Qt::red);
}

TEST(CustomButton, ReplacingTheStyleFreesTheOldOne)
{
    QWidget top;
    QtCustomButton button(&top, homeStyle(true));
    button.setButtonStyle(homeStyle(false));  // the first style is freed (leak check)
    // Freeing the old style before comparing it with the new one would leave the button with a
    // dangling pointer here; the grab below paints with it.
    button.setButtonStyle(button.getButtonStyle());  // the same object stays alive
    button.setGeometry(0, 0, 60, 60);
    EXPECT_FALSE(button.grab().isNull());
    button.setButtonStyle(nullptr);
    EXPECT_FALSE(button.grab().isNull());
}

TEST(CustomButton, MissingImageDrawsOnlyTheText)
{
    QWidget top;
    auto textStyle = [](const QString& path) {
        auto* style = new QtCustomButtonStyle;
        if (!path.isEmpty()) {
            BtnIcon_t icon;
            icon.filePath = path;
            icon.w = 60;
            icon.h = 60;
            style->setBtnIcon(QtCustomButton::normal, icon);
        }
        Btntext_t t;
        t.text = "Hi";
        t.x = 5;
        t.y = 30;
        t.color = Qt::white;
        t.bUsingColor = 1;
        style->setBtnText(t);
        return style;
    };
    QtCustomButton missing(&top, textStyle(":image/no-such-sheet.png"));
    QtCustomButton none(&top, textStyle(QString()));
    missing.setGeometry(0, 0, 60, 60);
    none.setGeometry(0, 0, 60, 60);
    const QImage a = missing.grab().toImage();
    EXPECT_EQ(a, none.grab().toImage());
    // Two images without a caption would be equal as well, so a button with no style proves that
    // the text was drawn.
    QtCustomButton noText(&top, nullptr);
    noText.setGeometry(0, 0, 60, 60);
    EXPECT_NE(a, noText.grab().toImage());  // the text is there
}

TEST(CustomButton, MaskedPaintingSettles)
{
    QtCustomButton button(nullptr, homeStyle(true));
    button.setGeometry(0, 0, 60, 60);
    b500test::PaintRecorder paints(&button);
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    // Fifty rounds give a button that keeps causing its own repaints time to go past the limit of
    // 4. Later a single update() may cost at most 2 paints.
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(button.mask().isEmpty());
    EXPECT_FALSE(button.mask().contains(QPoint(0, 0)));  // the cell's corner is cut away
    EXPECT_TRUE(button.mask().contains(QPoint(26, 28)));
    const int settled = paints.regions.size();
    EXPECT_LE(settled, 4);
    button.update();
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents();
    EXPECT_LE(paints.regions.size() - settled, 2);
}

// A caption must show whole inside its 80-pixel label: a font too wide for
// it steps down, so no caption's white reaches the label's last column.
TEST(LedLabel, CaptionFitsItsLabel)
{
    for (const char* caption : {"PAIR1", "PAIR4", "ERROR", "ALARM"}) {
        QLedLabel led(nullptr, caption);
        led.setGeometry(0, 0, 80, 20);
        led.setStyleSheet("background: black");
        const QImage img = led.grab().toImage();
        int white = 0, edge = 0;
        // Starts at column 25 to pass over the lamp, which lies in the first 19 columns.
        for (int y = 0; y < img.height(); ++y)
            for (int x = 25; x < img.width(); ++x)
                if (qGray(img.pixel(x, y)) > 200) {
                    ++white;
                    if (x == img.width() - 1)
                        ++edge;
                }
        // A label that drew no caption would have a clean edge too, so enough white must be found
        // first.
        EXPECT_GT(white, 20) << caption;
        EXPECT_EQ(edge, 0) << caption;
    }
}

TEST(LedLabel, LampColoursAndRepaintArea)
{
    QLedLabel led(nullptr, "PAIR1");
    led.setGeometry(0, 0, 80, 20);
    const QString sprite = QStringLiteral(":image/BB_LIGHT_4states.png");
    // The marker of lamp i sits at x 1 + 19 i + 9, y 10 of the sprite; the
    // cut-out starts at y 2.
    auto lampMarker = [&](int i) { return sheetPixel(sprite, 1 + 19 * i + 9, 10); };
    const QPoint probe(9, 8);
    EXPECT_EQ(led.color(), LED_COLOR_GREY);
    EXPECT_EQ(pixelAt(&led, probe), lampMarker(0));

    struct Case {
        int value;
        int lamp;  // 0 grey, 1 green, 2 orange, 3 red
    } cases[] = {{LED_COLOR_GREEN, 1}, {LED_COLOR_RED, 3}, {LED_COLOR_ORANGE, 2}, {7, 2}, {LED_COLOR_GREY, 0}};
    for (const Case& c : cases) {
        led.SETLED(LED_COLOR(c.value));
        EXPECT_EQ(pixelAt(&led, probe), lampMarker(c.lamp)) << c.value;
    }

    b500test::PaintRecorder paints(&led);
    led.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&led));
    QCoreApplication::processEvents();
    // Drops the paints from showing the window, so only those that SETLED causes are judged. The
    // wait for a first region matters: with none recorded the loop below would check nothing.
    paints.clear();
    led.SETLED(LED_COLOR_RED);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !paints.regions.isEmpty(); }, 10000));
    for (const QRegion& r : paints.regions)
        EXPECT_EQ(r, QRegion(0, 0, 19, 19));
}

}  // namespace
