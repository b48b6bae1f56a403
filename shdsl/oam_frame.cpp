/*
 * Builds the common parts of the OAM pages as free functions that keep no state of their own. A
 * container gets its frame and then its tabs; a tab page gets its colours, then a row panel whose
 * layout is filled by a single addRows() call. The widgets created here are given Qt parents,
 * which delete them, so callers hold plain pointers.
 */
#include "oam_frame.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "clineedit.h"
#include "ethtabwidget.h"
#include "parmla5.h"
#include "shdsl_ui_interface.h"

namespace oampage {

namespace {
const QColor PageColor(99, 94, 128, 255);
}

void frameContainer(CEthWidget* page)
{
    page->setBackgroundColor(PageColor);
    page->setBorderColor(Qt::white);
    page->setBorderWidth(1);
    page->setWindowFlags(Qt::FramelessWindowHint);
    page->setGeometry(0, 60, 659, 420);
}

CEthTabWidget* addTabs(CEthWidget* container, const QList<QPair<QWidget*, QString>>& tabs)
{
    CEthTabWidget* tab = new CEthTabWidget(container);
    tab->setSize(660, 420);
    tab->initialize();
    for (const auto& t : tabs)
        tab->addTab(t.first, t.second);
    tab->setCurrentIndex(0);
    // Installs itself as the container's layout, so the container must not have one already.
    QHBoxLayout* layout = new QHBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(tab, 0, Qt::Alignment());
    return tab;
}

void frameTabPage(CEthWidget* page)
{
    page->setBackgroundColor(PageColor);
    page->setWindowFlags(Qt::FramelessWindowHint);
}

QVBoxLayout* addRowPanel(CEthWidget* page)
{
    // The layout belongs to this panel and not to the page; callers reach the panel through the
    // layout's parentWidget().
    CEthWidget* panel = new CEthWidget(page);
    QVBoxLayout* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

CParmLa5* addHeaderRow(QWidget* panel, const QString& name, const QString& first, const QString& second)
{
    CParmLa5* row = new CParmLa5(name, first, panel, 2);
    row->setWidth(RowWidth, Proportion1v3);
    // The first value went in through the constructor; index 1 is the second value cell.
    row->setText(1, second);
    row->setBackgroundColor(CWidgetStyle::getColor(NameCellColor), FieldAll);
    return row;
}

void addRows(QVBoxLayout* layout, const QList<QWidget*>& rows)
{
    for (QWidget* row : rows)
        layout->addWidget(row, 0, Qt::Alignment());
    // Takes up spare height below the rows. Rows added by a second call would land beneath this
    // stretch.
    layout->addStretch();
    // The panel takes its rows' size now, not only when first shown on a
    // visible window.
    if (QWidget* panel = layout->parentWidget())
        panel->adjustSize();
}

AtmStatView atmStatView(int stat, const char* context)
{
    // The context is only known at run time, so the same texts can be translated separately for
    // each page that calls this.
    auto tr = [context](const char* text) { return QCoreApplication::translate(context, text); };
    switch (stat) {
    case VPSTAT_NA: return {tr(" "), QColor(Qt::gray)};
    case VPSTAT_SENT: return {tr("Sent"), QColor(Qt::blue)};
    case VPSTAT_FAILED: return {tr("Sent Failed"), QColor(Qt::red)};
    case VPSTAT_OK: return {tr("Success"), QColor(Qt::blue)};
    case VPSTAT_TIMEOUT: return {tr("Failed, Timeout"), QColor(Qt::red)};
    default: return {tr("Unknown"), QColor(Qt::gray)};
    }
}

int typedNumber(const QString& text)
{
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    // Empty text, "12a" and a number too large for int all give 0, so a caller cannot tell them
    // from a typed 0.
    return ok ? v : 0;
}

void keypadOnly(CLineEdit* field)
{
    field->setFocusPolicy(Qt::NoFocus);
}

}  // namespace oampage
