/*
 * Shows the block counts of the internal storage and of the USB drive side by side, as they were
 * when the dialog was built. For each of the two, blockCounts asks the file system, usageTexts
 * turns the counts into four texts, storageGrid sets them in rows and storageColumn puts the
 * heading above. Storage that cannot be read keeps an empty grid, so the layout is the same in
 * each case.
 */
#include "qtstorageinfo.h"

#include "dialoglook.h"
#include "ismount.h"
#include "qtcustombutton.h"
#include "unitpath.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <sys/vfs.h>

namespace {

const char kUsbDir[] = "/home/root/usbd";

// The file system's block counts, or false when statfs fails.
bool blockCounts(const char* path, quint64* blocks, quint64* freeBlocks)
{
    struct statfs st;
    // The outputs are written only after statfs succeeds; on failure the caller's values stay as
    // they were.
    if (statfs(b500::unitPath(path).c_str(), &st) != 0)
        return false;
    *blocks = st.f_blocks;
    *freeBlocks = st.f_bfree;
    return true;
}

QGridLayout* storageGrid(quint64 blocks, quint64 freeBlocks)
{
    // The order must match that of the texts from usageTexts. Each name also becomes the object
    // name of its value label.
    static const char* const names[] = {"4k blocks", "Used", "Available", "Used Ratio"};
    const QStringList values = QtStorageInfo::usageTexts(blocks, freeBlocks);
    QGridLayout* grid = new QGridLayout;
    grid->setSpacing(15);
    for (int row = 0; row < 4; ++row) {
        grid->addWidget(dialogBodyLabel(QLatin1String(names[row])), row, 0);
        QLabel* value = dialogBodyLabel(values.at(row));
        value->setObjectName(QLatin1String(names[row]));
        grid->addWidget(value, row, 1);
    }
    return grid;
}

QVBoxLayout* storageColumn(QLabel* heading, QGridLayout* grid)
{
    QVBoxLayout* column = new QVBoxLayout;
    column->addWidget(heading);
    column->addLayout(grid);
    // The expanding spacer takes the spare height, which keeps the grid close under its heading.
    QWidget* spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    column->addWidget(spacer);
    return column;
}

}  // namespace

QStringList QtStorageInfo::usageTexts(quint64 blocks, quint64 freeBlocks)
{
    // The counts are unsigned, so a free count above the total would wrap to a huge number; it
    // gives 0 instead. 1000 blocks with 250 free give 750 used and "75.0%".
    const quint64 used = blocks > freeBlocks ? blocks - freeBlocks : 0;
    // A file system without blocks is 0 % used, not a division by zero.
    const double ratio = blocks ? double(used) / double(blocks) * 100.0 : 0.0;
    return {QStringLiteral("%1").arg(blocks), QStringLiteral("%1").arg(used), QStringLiteral("%1").arg(freeBlocks),
            QStringLiteral("%1%").arg(ratio, 3, 'f', 1)};
}

QtStorageInfo::QtStorageInfo(const char* path, QWidget* parent) : QDialog(parent)
{
    setWindowFlags(Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("Storage Information"));
    m_pTitleLab = dialogTitleLabel(QStringLiteral("Storage Information"));
    m_pStorageLab = dialogBodyLabel(QStringLiteral("Storage Information Loaded"));
    m_pStorageLab->setObjectName(QStringLiteral("internal"));
    m_pUSBLab = dialogBodyLabel(QStringLiteral("USB drive in usb"));
    m_pUSBLab->setObjectName(QStringLiteral("usb"));
    m_pCloseButton = dialogCloseButton(this);

    quint64 blocks = 0, freeBlocks = 0;
    QGridLayout* internal = new QGridLayout;
    internal->setSpacing(15);
    // A null path is tested first and never reaches blockCounts.
    if (path && blockCounts(path, &blocks, &freeBlocks)) {
        // The empty grid has not been put into a layout yet, so nothing else owns it and it has to
        // be deleted here.
        delete internal;
        internal = storageGrid(blocks, freeBlocks);
    }
    QGridLayout* usb = new QGridLayout;
    usb->setSpacing(15);
    // The mount test must come first: on a bare directory statfs succeeds too, but with the counts
    // of the file system the directory lies on.
    if (ismount(QLatin1String(kUsbDir)) && blockCounts(kUsbDir, &blocks, &freeBlocks)) {
        delete usb;
        usb = storageGrid(blocks, freeBlocks);
    } else {
        m_pUSBLab->setText(QStringLiteral("No USB drive detected"));
    }

    QHBoxLayout* columns = new QHBoxLayout;
    columns->setContentsMargins(10, 30, 10, 10);
    columns->addLayout(storageColumn(m_pStorageLab, internal));
    columns->addLayout(storageColumn(m_pUSBLab, usb));

    QVBoxLayout* main = new QVBoxLayout;
    main->setContentsMargins(0, 0, 0, 0);
    main->addWidget(m_pTitleLab);
    main->addLayout(columns);
    main->addLayout(dialogButtonRow(m_pCloseButton));
    setLayout(main);
}

QtStorageInfo::~QtStorageInfo() = default;

void QtStorageInfo::paintEvent(QPaintEvent*)
{
    paintDialogBand(this);
}
