/*
 * Lists the files of the selected tab's directory page by page and runs copy, delete and export on
 * the current row. Most paths meet in slotTabChanged: it returns to page 1, has
 * get_all_files_in_dir fill the current tab's list and the page count, and has slotRefreshTable
 * draw the page. Copying and deleting end there too, so the table shows what is on disk.
 * selectedIndex turns a table row back into a list index, so list, page number and table must stay
 * in step. Directories are handled as unit paths and go through realPath where files are read or
 * changed.
 */
#include "qtsavedfileswid.h"

#include "cmessagebox.h"
#include "dialoglook.h"
#include "ismount.h"
#include "msgbox.h"
#include "process.h"
#include "qtcustombutton.h"
#include "qtmainframe.h"
#include "unitpath.h"

#include <QDateTime>
#include <QDebug>
#include <QDialog>
#include <QDir>
#include <QFontMetrics>
#include <QFileInfo>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

#include <algorithm>
#include <vector>

namespace {

const QColor kPageColour(99, 93, 132, 255);
constexpr int kRowsPerPage = 10;

// The tab index is the common key of kTabNames, kTabDirs and the arrays in listOf and
// currentTable. Their order must match the order of the addTab calls in the constructor.
const char* const kTabNames[4] = {"Profile", "Results", "Reports", "Records"};
// The first entry ends in "/" because tabDirectory appends the module's number to it; the other
// three are used as they stand.
const char* const kTabDirs[4] = {"/usr/local/module/jux/PROFILE/", "/usr/local/module/jux/RESULT/BIN",
                                 "/usr/local/module/jux/RESULT/CSV", "/usr/local/module/jux/RESULT/PDF"};

// The holder is created on first use. An empty std::function tests as false, which sends
// slotCopyBtn to the real input dialog.
QtSavedFilesWid::ScriptedName& scriptedName()
{
    static QtSavedFilesWid::ScriptedName answer;
    return answer;
}

QString realPath(const QString& unitPath)
{
    return QString::fromStdString(b500::unitPath(unitPath.toStdString()));
}

// cp with both paths passed whole; a link at the target is replaced, never
// written through. Returns the exit status (-1 when cp did not run).
int copyFile(const QString& from, const QString& to)
{
    // The "--" ends cp's options, so a file name that begins with "-" is still taken as a path.
    const b500::ProcessResult r = b500::runProcess(
        {"cp", "--remove-destination", "--", realPath(from).toStdString(), realPath(to).toStdString()});
    if (!r.started)
        qDebug("cp: %s", r.error.c_str());
    else if (!r.err.empty())
        qDebug("cp: %s", r.err.c_str());
    // A cp ended by a signal is reported the way a shell does it: signal 9 gives 128 + 9 = 137.
    // Each kind of failure is therefore different from 0, which is what slotExportBtn tests.
    return r.started ? (r.signal ? 128 + r.signal : r.exitCode) : -1;
}

QTableWidget* newTable()
{
    QTableWidget* table = new QTableWidget(kRowsPerPage, 4);
    table->setHorizontalHeaderLabels({QStringLiteral("+"), QStringLiteral("Name"), QStringLiteral("Created Date"),
                                      QStringLiteral("Size(bytes)")});
    table->verticalHeader()->hide();
    // The ten rows share the height of the view, in keeping with the fixed page size.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    table->setColumnWidth(0, 40);
    for (int c = 1; c < 4; ++c)
        table->horizontalHeader()->setSectionResizeMode(c, QHeaderView::Stretch);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    // A click on any cell marks the whole row, and the single selection keeps it to one file for
    // each action.
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->horizontalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView {background-color:rgb(99, 93, 132);color: white;gridline-color: black} "
                       "QHeaderView::section {background-color:rgb(99, 93, 132)}"));
    table->setStyleSheet(QStringLiteral("QTableView{background-color:rgb(99, 93, 132); gridline-color: white}"));
    return table;
}

// The page buttons' style: the previous style without text, one cut of the
// arrow sheet appended per state (drawn last, on top).
QtCustomButtonStyle* arrowStyle(const QtCustomButtonStyle* previous, int row)
{
    // Works on a clone because the style passed in has already been given to another button, which
    // keeps its text.
    QtCustomButtonStyle* style = previous->clone();
    style->clearBtnText();
    const QtCustomButton::_BtnState states[3] = {QtCustomButton::normal, QtCustomButton::pushed,
                                                 QtCustomButton::focused};
    // The sheet holds one column per state and one row per arrow. Row 1 with the third state cuts
    // 40 x 30 pixels at (80, 30).
    for (int i = 0; i < 3; ++i)
        style->setBtnIcon(states[i], spriteCut(QStringLiteral(":image/page.png"), 40 * i, 30 * row, 40, 30));
    return style;
}

}  // namespace

const char QtSavedFilesWid::kStickDir[] = "/home/root/usbd";

QtSavedFilesWid::QtSavedFilesWid(QWidget* parent) : QWidget(parent)
{
    setFixedSize(800, 400);
    QPalette pagePalette = palette();
    pagePalette.setColor(QPalette::Window, kPageColour);
    setPalette(pagePalette);
    setAutoFillBackground(true);
    setWindowFlags(Qt::FramelessWindowHint);
    QPalette labelPalette;
    labelPalette.setColor(QPalette::WindowText, Qt::white);

    m_pTabWid = new QTabWidget(this);
    m_pSetupFilesTab = newTable();
    m_pResultFilesTab = newTable();
    m_pReportFilesTab = newTable();
    m_pRecordFilesTab = newTable();
    QTableWidget* tables[4] = {m_pSetupFilesTab, m_pResultFilesTab, m_pReportFilesTab, m_pRecordFilesTab};
    for (int i = 0; i < 4; ++i)
        m_pTabWid->addTab(tables[i], QLatin1String(kTabNames[i]));
    m_pTabWid->setGeometry(10, 25, 770, 320);
    m_pTabWid->setStyleSheet(QStringLiteral(
        "QTabWidget::pane { border-top: 2px solid #C2C7CB; }"
        "QTabWidget::tab-bar { left: 5px; }"
        "QTabBar::tab { background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #E1E1E1, "
        "stop: 0.4 #DDDDDD, stop: 0.5 #D8D8D8, stop: 1.0 #D3D3D3); border: 2px solid #C4C4C3; "
        "border-bottom-color: #C2C7CB; border-top-left-radius: 4px; border-top-right-radius: 4px; "
        "min-width: 15ex; padding: 6px; }"
        "QTabBar::tab:selected { border-color: black; border-bottom-color: #C2C7CB; }"
        "QTabBar::tab:!selected { margin-top: 2px; }"));

    // Each button's style is a copy of the one before with its own text.
    QtCustomButtonStyle* style = pageButtonStyle(QStringLiteral("Copy"), 40, 22, 14);
    m_pCopyBtn = new QtCustomButton(this, style);
    style = style->clone();
    style->getBtnText()->text = QStringLiteral("Delete");
    style->getBtnText()->x = 35;
    m_pDeleteBtn = new QtCustomButton(this, style);
    style = style->clone();
    style->getBtnText()->text = QStringLiteral("Export");
    m_pExportBtn = new QtCustomButton(this, style);
    style = arrowStyle(style, 0);
    m_pDecreaseBtn = new QtCustomButton(this, style);
    m_pIncreaseBtn = new QtCustomButton(this, arrowStyle(style, 1));
    struct Place {
        QtCustomButton* button;
        const char* name;
        QRect geometry;
        bool flat;
    };
    const Place places[] = {
        {m_pCopyBtn, "Copy", QRect(10, 360, 120, 35), true},
        {m_pDeleteBtn, "Delete", QRect(135, 360, 120, 35), true},
        {m_pExportBtn, "Export", QRect(260, 360, 120, 35), true},
        {m_pDecreaseBtn, "Previous", QRect(700, 360, 40, 30), false},
        {m_pIncreaseBtn, "Next", QRect(740, 360, 40, 30), false},
    };
    for (const Place& p : places) {
        p.button->setObjectName(QLatin1String(p.name));
        p.button->setGeometry(p.geometry);
        p.button->setFlat(p.flat);
    }
    m_pPageInfoLab = new QLabel(this);
    m_pPageInfoLab->setPalette(labelPalette);
    m_pPageInfoLab->setGeometry(620, 360, 80, 30);
    // The line must be readable in its 80 pixels up to two-digit pages.
    QFont pageFont = m_pPageInfoLab->font();
    // Each round takes one unit off the font until the widest expected text fits. Qt returns -1
    // for the size unit that was not used to set the font, so the branches tell pixels from
    // points. The floors of 8 pixels and 6 points end the loop even if the text still does not
    // fit.
    while (QFontMetrics(pageFont).horizontalAdvance(QStringLiteral("Page: 88 of 88")) > 80) {
        // The application's font may be given in pixels or in points.
        if (pageFont.pixelSize() > 8)
            pageFont.setPixelSize(pageFont.pixelSize() - 1);
        else if (pageFont.pixelSize() <= 0 && pageFont.pointSize() > 6)
            pageFont.setPointSize(pageFont.pointSize() - 1);
        else
            break;
    }
    m_pPageInfoLab->setFont(pageFont);

    m_iCurPage = 1;
    m_iMaxPage = 1;
    // The first listing is called directly, since the tab signal is connected only below and the
    // first addTab has already made tab 0 current. It must come after the tables and the page
    // label are created, because the refresh writes to both.
    slotTabChanged();

    connect(m_pTabWid, &QTabWidget::currentChanged, this, &QtSavedFilesWid::slotTabChanged);
    connect(m_pDecreaseBtn, &QPushButton::clicked, this, &QtSavedFilesWid::slotDecreaseBtn);
    connect(m_pIncreaseBtn, &QPushButton::clicked, this, &QtSavedFilesWid::slotIncreaseBtn);
    connect(m_pExportBtn, &QPushButton::clicked, this, &QtSavedFilesWid::slotExportBtn);
    connect(m_pDeleteBtn, &QPushButton::clicked, this, &QtSavedFilesWid::slotDeleteBtn);
    connect(m_pCopyBtn, &QPushButton::clicked, this, &QtSavedFilesWid::slotCopyBtn);
}

QtSavedFilesWid::~QtSavedFilesWid() = default;

QString QtSavedFilesWid::tabDirectory(int tab)
{
    // Only the Profile directory depends on the module. moduleID is read at each call, so number 3
    // gives "/usr/local/module/jux/PROFILE/3".
    if (tab == 0)
        return QLatin1String(kTabDirs[0]) + QString::number(moduleID);
    return QLatin1String(kTabDirs[qBound(0, tab, 3)]);
}

// The index is clamped to 0..3, so the -1 that QTabWidget returns when it has no current tab
// selects the first list instead of reading outside the array.
QList<_FileInfo>& QtSavedFilesWid::listOf(int tab)
{
    QList<_FileInfo>* lists[4] = {&m_SetupFilesList, &m_ResultFilesList, &m_ReportFilesList, &m_RecordFilesList};
    return *lists[qBound(0, tab, 3)];
}

QTableWidget* QtSavedFilesWid::currentTable() const
{
    QTableWidget* tables[4] = {m_pSetupFilesTab, m_pResultFilesTab, m_pReportFilesTab, m_pRecordFilesTab};
    return tables[qBound(0, m_pTabWid->currentIndex(), 3)];
}

// The cast is needed because listOf hands out a writable list and is not const. Nothing is changed
// here, and the caller gets a const reference.
const QList<_FileInfo>& QtSavedFilesWid::currentList() const
{
    return const_cast<QtSavedFilesWid*>(this)->listOf(m_pTabWid->currentIndex());
}

QString QtSavedFilesWid::pageLine() const
{
    return m_pPageInfoLab->text();
}

// Reads the directory again and starts over at page 1. The page is reset first because the new
// listing may be shorter: after a deletion page 3 may no longer exist. The listing must run before
// the refresh, which uses its list and its page count.
void QtSavedFilesWid::slotTabChanged()
{
    m_iCurPage = 1;
    const int tab = m_pTabWid->currentIndex();
    qDebug() << "saved files: listing tab" << kTabNames[qBound(0, tab, 3)];
    get_all_files_in_dir(QDir(realPath(tabDirectory(tab))));
    slotRefreshTable();
}

// The records go into the list of the current tab, whatever directory is passed, so a caller must
// pass that tab's own directory. A directory that does not exist yields no entries and one empty
// page.
void QtSavedFilesWid::get_all_files_in_dir(const QDir& directory)
{
    // Newest first, as QDir::Time sorts, with each file's time read and
    // converted once (the sort's own comparisons convert it every time).
    const QFileInfoList entries = directory.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::NoSort);
    // The sort moves these small records, and index leads back to the file's entry. mtime serves
    // the comparison, while modified is kept for the date text.
    struct Entry {
        qint64 mtime;
        int index;
        QDateTime modified;
    };
    std::vector<Entry> order;
    order.reserve(size_t(entries.size()));
    for (int i = 0; i < entries.size(); ++i) {
        const QDateTime modified = entries.at(i).lastModified();
        order.push_back(Entry{modified.toMSecsSinceEpoch(), i, modified});
    }
    std::sort(order.begin(), order.end(), [&entries](const Entry& a, const Entry& b) {
        // Files with the same time are ordered by name. std::sort does not keep equal elements in
        // their former order, so without this rule their places would be undefined.
        if (a.mtime != b.mtime)
            return a.mtime > b.mtime;
        return entries.at(a.index).fileName() < entries.at(b.index).fileName();
    });

    // All four lists are emptied, not just the current one, so no tab keeps records from an
    // earlier reading; a tab is listed again when it is opened.
    for (int tab = 0; tab < 4; ++tab)
        listOf(tab).clear();
    QList<_FileInfo>& list = listOf(m_pTabWid->currentIndex());
    list.reserve(int(order.size()));
    qDebug() << "     Bytes Filename";
    for (const Entry& e : order) {
        const QFileInfo& info = entries.at(e.index);
        _FileInfo record{info.fileName(), e.modified.toString(Qt::TextDate), info.size()};
        qDebug().noquote() << QStringLiteral("%1 %2").arg(record.size, 10).arg(record.name);
        qDebug().noquote() << record.date;
        // The record is moved only after both log lines have used it.
        list.append(std::move(record));
    }
    // Adding 9 before the division rounds up: 20 files give 29 / 10 = 2 pages and 21 give 30 / 10
    // = 3. An empty directory counts as one page, so the label reads "Page: 1 of 1".
    m_iMaxPage = order.empty() ? 1 : unsigned((order.size() + kRowsPerPage - 1) / kRowsPerPage);
}

void QtSavedFilesWid::slotRefreshTable()
{
    QTableWidget* table = currentTable();
    // This removes the cells' items but keeps the ten rows and the headings. On a short page the
    // remaining rows stay blank, and selectedIndex answers -1 for them.
    table->clearContents();
    const QList<_FileInfo>& list = currentList();
    int filled = 0;
    // Page 3 of 23 files starts at index 20 and stops after index 22 at the end of the list. A
    // full page stops after ten rows.
    for (int i = int(m_iCurPage - 1) * kRowsPerPage; i < list.size() && filled < kRowsPerPage; ++i, ++filled) {
        const _FileInfo& f = list.at(i);
        const QString cells[4] = {QString::number(i + 1), f.name, f.date, QString::number(f.size)};
        for (int c = 0; c < 4; ++c) {
            QTableWidgetItem* item = new QTableWidgetItem(cells[c]);
            item->setForeground(Qt::white);
            // The table takes ownership of the item. The remainder turns a list index into a row
            // of the page: index 22 goes to row 2, where the first column shows 23.
            table->setItem(i % kRowsPerPage, c, item);
        }
    }
    refreshPageLab(int(m_iCurPage), int(m_iMaxPage));
}

void QtSavedFilesWid::refreshPageLab(int current, int count)
{
    m_pPageInfoLab->setText(QStringLiteral("Page: %1 of %2").arg(current).arg(count));
}

void QtSavedFilesWid::slotIncreaseBtn()
{
    if (m_iMaxPage == 1)
        return;
    // The last page is followed by the first, so paging forward goes round: 3 of 3 leads to 1.
    m_iCurPage = m_iCurPage >= m_iMaxPage ? 1 : m_iCurPage + 1;
    slotRefreshTable();
}

void QtSavedFilesWid::slotDecreaseBtn()
{
    if (m_iMaxPage == 1)
        return;
    // Going back from page 1 leads to the last page, the reverse of slotIncreaseBtn.
    m_iCurPage = m_iCurPage <= 1 ? m_iMaxPage : m_iCurPage - 1;
    slotRefreshTable();
}

// Row 4 on page 2 is index 10 + 4 = 14, which is valid only if the list has at least 15 files. The
// table has no current cell until one is chosen, and it then reports -1 for row and column.
int QtSavedFilesWid::selectedIndex() const
{
    const QTableWidget* table = currentTable();
    if (table->currentRow() < 0 || table->currentColumn() < 0)
        return -1;
    const int index = int(m_iCurPage - 1) * kRowsPerPage + table->currentRow();
    return index < currentList().size() ? index : -1;
}

bool QtSavedFilesWid::IsFileSelected()
{
    return selectedIndex() >= 0;
}

// Joins directory and name without checking the name; the copy and delete slots put the result
// through directlyIn before they act on it.
QString QtSavedFilesWid::pathOf(const QString& name) const
{
    return tabDirectory(m_pTabWid->currentIndex()) + QLatin1Char('/') + name;
}

// Compares cleaned path texts and does not look at the disk. cleanPath resolves ".." and doubled
// slashes, so "/a/b/../c" becomes "/a/c", whose parent is "/a" and not "/a/b". The last condition
// asks for a name after the slash.
bool QtSavedFilesWid::directlyIn(const QString& path, const QString& dir)
{
    const QString clean = QDir::cleanPath(path);
    const int slash = clean.lastIndexOf(QLatin1Char('/'));
    return slash > 0 && clean.left(slash) == QDir::cleanPath(dir) && slash + 1 < clean.size();
}

bool QtSavedFilesWid::plainFileName(const QString& name)
{
    // The length is counted in UTF-8 bytes, because Linux limits a file name to 255 bytes and not
    // characters: 128 letters "é" take 256 bytes and are refused.
    if (name == QLatin1String(".") || name == QLatin1String("..") || name.toUtf8().size() > 255)
        return false;
    // A slash would lead into another directory, and control characters would make a name that can
    // hardly be read or typed again.
    for (const QChar c : name)
        if (c == QLatin1Char('/') || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    return true;
}

void QtSavedFilesWid::showError(const QString& text)
{
    CMessageBox* box = new CMessageBox;
    box->setTextAlignment(Qt::AlignCenter);
    box->setFixedSize(350, 260);
    box->setTitleBackgroundColor(Qt::red);
    box->setThinMode(true);
    box->information(this, tr("Error"), text, QMessageBox::Ok);
    delete box;
}

void QtSavedFilesWid::ShowWarning()
{
    showError(QStringLiteral("Please select a file in the available list !"));
}

// Passing an empty function brings the real dialog back.
void QtSavedFilesWid::setScriptedName(ScriptedName answer)
{
    scriptedName() = std::move(answer);
}

void QtSavedFilesWid::slotCopyBtn()
{
    const int index = selectedIndex();
    if (index < 0) {
        ShowWarning();
        return;
    }
    // The source is settled before the prompt opens, because the prompt runs its own event loop
    // and the table may change meanwhile.
    const QString source = pathOf(currentList().at(index).name);
    QString name;
    bool ok = false;
    if (scriptedName()) {
        ok = scriptedName()(&name);
    } else {
        name = QInputDialog::getText(this, tr("Input File Name"), tr("File name:"), QLineEdit::Normal, QString(),
                                     &ok, Qt::WindowTitleHint);
    }
    if (!ok)
        return;
    // An empty name that was confirmed copies nothing but still reads the directory again, whereas
    // a cancelled prompt leaves the page untouched.
    if (!name.isEmpty()) {
        // Only a plain name in the tab's directory: nothing may land elsewhere.
        const QString target = pathOf(name);
        if (!plainFileName(name) || !directlyIn(target, tabDirectory(m_pTabWid->currentIndex()))) {
            showError(QStringLiteral("Please enter a plain file name !"));
            return;
        }
        copyFile(source, target);
    }
    // cp without -p gives the copy the current time, so a new copy normally appears at the top of
    // page 1.
    slotTabChanged();
}

// Builds the box without showing it, so that the caller can add buttons and properties first. The
// page is its parent and deletes it at the latest when the page itself goes. warn_dlg then refers
// to the newest box.
QDialog* QtSavedFilesWid::newBox(const QString& title, const QString& text, const QRect& label, const QSize& size)
{
    QDialog* box = new QDialog(this);
    box->setWindowTitle(title);
    QPalette pal = box->palette();
    pal.setColor(QPalette::Window, kPageColour);
    box->setPalette(pal);
    QLabel* l = new QLabel(box);
    // With plain text a file name containing something like "<b>" is shown as it is and not taken
    // as markup.
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setGeometry(label);
    QFont font = l->font();
    font.setPointSize(14);
    l->setFont(font);
    l->setAlignment(Qt::AlignCenter);
    l->setStyleSheet(QStringLiteral("color:white"));
    box->setFixedSize(size);
    warn_dlg = box;
    return box;
}

// Finds the box from the button that was clicked, so an older box still open is answered with its
// own data. Without a sender, as when a slot is called directly, the newest box is used.
QDialog* QtSavedFilesWid::boxOf(QObject* from) const
{
    QWidget* w = qobject_cast<QWidget*>(from);
    QDialog* box = w ? qobject_cast<QDialog*>(w->window()) : nullptr;
    return box ? box : warn_dlg;
}

// Only asks the question: the box is not modal, so this slot returns at once, and the deletion
// happens in the slot of the button pressed.
void QtSavedFilesWid::slotDeleteBtn()
{
    const int index = selectedIndex();
    if (index < 0) {
        ShowWarning();
        return;
    }
    const QString name = currentList().at(index).name;
    QDialog* box = newBox(QStringLiteral("Warning"),
                          QStringLiteral("Do you want to delete file name  ") + name +
                              QStringLiteral(" or \npress Delete All button to delete all files"),
                          QRect(0, 20, 400, 35), QSize(400, 100));
    // The box acts on the file and directory it was opened for, whatever the
    // table shows by the time it is answered.
    box->setProperty("deletePath", pathOf(name));
    box->setProperty("deleteDir", tabDirectory(m_pTabWid->currentIndex()));
    QPushButton* ok = new QPushButton(QStringLiteral("OK"), box);
    ok->setGeometry(64, 60, 55, 27);
    connect(ok, &QPushButton::clicked, this, &QtSavedFilesWid::slotDeleteSingleFiles);
    QPushButton* all = new QPushButton(QStringLiteral("Del All"), box);
    all->setGeometry(254, 60, 55, 27);
    connect(all, &QPushButton::clicked, this, &QtSavedFilesWid::slotDeleteAllFiles);
    box->show();
}

void QtSavedFilesWid::slotDeleteSingleFiles()
{
    QDialog* box = boxOf(sender());
    if (!box)
        return;
    // close() merely hides the box, since it is not set to be deleted on closing, so its
    // properties can still be read below.
    box->close();
    const QString path = box->property("deletePath").toString();
    const QString dir = box->property("deleteDir").toString();
    // The directory check comes first, and remove is not called if it fails. A removal that fails
    // is only logged, and the new listing then still shows the file.
    const bool ret = directlyIn(path, dir) && QFile::remove(realPath(path));
    qDebug() << "ret = " << ret;
    slotTabChanged();
}

void QtSavedFilesWid::slotDeleteAllFiles()
{
    QDialog* box = boxOf(sender());
    if (!box)
        return;
    box->close();
    const QString dir = box->property("deleteDir").toString();
    QDir real(realPath(dir));
    // The names are read in full before the first removal, so the loop does not depend on the
    // directory changing under it.
    for (const QString& name : real.entryList(QDir::Files)) {
        if (directlyIn(dir + QLatin1Char('/') + name, dir))
            real.remove(name);
    }
    slotTabChanged();
}

void QtSavedFilesWid::slotExportBtn()
{
    const int index = selectedIndex();
    if (index < 0) {
        ShowWarning();
        return;
    }
    const QString name = currentList().at(index).name;
    // Only into the stick itself: the bare directory under it is the unit's
    // own storage while nothing is mounted there.
    if (!isMountPoint(QLatin1String(kStickDir))) {
        QDialog* box = newBox(QStringLiteral("WeMJUX Application"),
                              QStringLiteral("Fail to export file ") + name +
                                  QStringLiteral(" to USB.\nPlease make sure you insert the U-Stick."),
                              QRect(5, 20, 360, 45), QSize(360, 90));
        box->show();
        return;
    }
    // The target is the directory, so cp keeps the file's own name there.
    const int status = copyFile(pathOf(name), QLatin1String(kStickDir) + QLatin1Char('/'));
    qDebug() << "QProcess return code:" << status;
    // Only status 0 counts as success; -1 for a cp that did not start and 128 or more for one
    // ended by a signal both lead to the error text.
    MsgBox box(status == 0 ? QStringLiteral("Information") : QStringLiteral("Error"),
               status == 0 ? QStringLiteral("Export file to USB successfully.")
                           : QStringLiteral("Export file to USB failed."),
               QMessageBox::NoButton, nullptr);
    box.exec();
}

// The record exists only in memory: the next slotTabChanged empties the lists and reads the
// directory again.
void QtSavedFilesWid::insertSetupFilesList(QString name, QString date, qint64 size)
{
    m_SetupFilesList.append(_FileInfo{name, date, size});
    slotRefreshTable();
}

// The refresh draws the current tab, so the new record can be seen at once only while the Results
// tab is open.
void QtSavedFilesWid::insertResultFilesList(QString name, QString date, qint64 size)
{
    m_ResultFilesList.append(_FileInfo{name, date, size});
    slotRefreshTable();
}

void QtSavedFilesWid::paintEvent(QPaintEvent*)
{
    // The palette's background is all the page shows.
}
