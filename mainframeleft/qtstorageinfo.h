// The storage information dialog: block counts and use of the internal
// storage and of the USB drive, read once with statfs.
#pragma once

#include <QDialog>
#include <QStringList>

class QGridLayout;
class QLabel;
class QtCustomButton;

class QtStorageInfo : public QDialog {
    Q_OBJECT
public:
    // path: the internal storage; the USB drive is "/home/root/usbd".
    explicit QtStorageInfo(const char* path, QWidget* parent = nullptr);
    ~QtStorageInfo() override;

    // The four values of a storage grid: blocks, used, available, used ratio.
    static QStringList usageTexts(quint64 blocks, quint64 freeBlocks);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QLabel* m_pTitleLab;
    QLabel* m_pStorageLab;
    QLabel* m_pUSBLab;
    QtCustomButton* m_pCloseButton;
};
