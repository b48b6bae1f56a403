/*
 * Builds a fixed information window: two tables of constant text laid out at construction, and a
 * picture drawn at each paint. A Look value supplies the picture, the result texts and the
 * translation context. updateParm does nothing, so incoming data leaves the window unchanged.
 */
#include "shdsl_loopwindow.h"

#include <QCoreApplication>
#include <QPainter>

#include "ethtitletable.h"
#include "images.h"

// The Look is copied but the strings it points to are not, so they must live as long as the
// window.
CSHDSL_LoopWindow::CSHDSL_LoopWindow(QWidget* parent, const Look& look)
    : CEthWidget(parent)
    , m_look(look)
{
    registerImageResources();
    setBackgroundColor(Qt::white);
    setWindowFlags(Qt::FramelessWindowHint);
    setGeometry(0, 60, 659, 420);
    // Comes after m_look is set, because text() reads it; called from a constructor, it reaches
    // this class's initialize and not an override further down.
    initialize();
}

QString CSHDSL_LoopWindow::text(const char* source) const
{
    return QCoreApplication::translate(m_look.context, source);
}

// A 2 x 2 table of two names (items 1 and 3) and their values (items 2 and
// 4, centred), set in that order.
CEthTitleTable* CSHDSL_LoopWindow::addTable(const char* title, const QRect& geometry, const char* name1,
                                            const char* name3, const char* value2, const char* value4)
{
    CEthTitleTable* table = new CEthTitleTable(this, text(title), 2, 2);
    table->setWidth(300);
    table->setGeometry(geometry);
    table->setItemAlignment(2, Qt::AlignCenter);
    table->setItemAlignment(4, Qt::AlignCenter);
    table->setItemText(1, text(name1));
    table->setItemText(3, text(name3));
    table->setItemText(2, text(value2));
    table->setItemText(4, text(value4));
    table->show();
    return table;
}

bool CSHDSL_LoopWindow::initialize()
{
    m_pTabNearEnd = addTable("Configuration", QRect(20, 200, 300, 160), "Configured Mode", "Number of Pairs",
                             "STU-R ATM", "1");
    m_pTabFarEnd = addTable("Result", QRect(340, 200, 300, 210), "Command", "Status", m_look.command, m_look.status);
    return true;
}

void CSHDSL_LoopWindow::updateParm(void*, size_t) {}

void CSHDSL_LoopWindow::paintEvent(QPaintEvent* event)
{
    CEthWidget::paintEvent(event);
    const QPixmap picture = spriteCutout(QString::fromLatin1(m_look.picture),
                                         QRect(0, 0, m_look.pictureWidth, m_look.pictureHeight));
    // Without its picture the window still shows both tables.
    if (picture.isNull())
        return;
    QPainter p(this);
    p.drawPixmap(PictureX, PictureY, picture);
}

void CSHDSL_LoopWindow::mousePressEvent(QMouseEvent* event)
{
    // Calls QWidget directly, passing over CEthWidget.
    QWidget::mousePressEvent(event);
}
