// What the CCM and ATM OAM pages share: the framed container with its tab
// widget, the tab pages' plain panel of 659-pixel parameter rows, and the
// texts and colours of an ATM loopback result.
#pragma once

#include <QColor>
#include <QList>
#include <QPair>
#include <QString>

#include "ethwidget.h"

class CEthTabWidget;
class CLineEdit;
class CParmLa5;
class QVBoxLayout;

namespace oampage {

// Every parameter row of the pages: 659 wide, name and value 1:3.
constexpr int RowWidth = 659;

// A container of the page stack: the setup pages' violet, a white border of
// 1 pixel, frameless, at (0, 60, 659, 420) in the main window.
void frameContainer(CEthWidget* page);
// The container's tab widget (660 x 420) with the tabs in order, tab 0
// selected, in a horizontal layout without margins.
CEthTabWidget* addTabs(CEthWidget* container, const QList<QPair<QWidget*, QString>>& tabs);

// A page inside a tab: violet, frameless; the tab widget sizes it.
void frameTabPage(CEthWidget* page);
// A plain panel at the page's top left holding a vertical layout (no margin,
// no spacing); the page itself gets no layout, so the panel takes the size
// its rows ask for. The rows are created with the panel as parent.
QVBoxLayout* addRowPanel(CEthWidget* page);
// A header row of a name and two value cells on the style's header colour
// (colour 6), name and values alike.
CParmLa5* addHeaderRow(QWidget* panel, const QString& name, const QString& first, const QString& second);
// Adds the rows in order (stretch 0, no alignment), then a stretch, and
// sizes the panel to them.
void addRows(QVBoxLayout* layout, const QList<QWidget*>& rows);

// The "Result" cell of one loopback entry by its state: " " gray (not
// requested), "Sent" blue, "Sent Failed" red, "Success" blue,
// "Failed, Timeout" red; any other state "Unknown" gray. The texts are
// translated in `context`.
struct AtmStatView {
    QString text;
    QColor color;
};
AtmStatView atmStatView(int stat, const char* context);

// A number typed into a field (base 10); 0 for a text that is none.
int typedNumber(const QString& text);

// A field that only the numeric keypad fills: it takes no keyboard focus, by
// touch or by Tab, so keys from an attached keyboard never reach it and
// every number in it has passed the keypad's range.
void keypadOnly(CLineEdit* field);

}  // namespace oampage
