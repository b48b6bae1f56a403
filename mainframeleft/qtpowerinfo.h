// The battery information dialog: charging state and remaining capacity,
// changed only through slotNewPowerInfo.
#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class QtCustomButton;

class QtPowerInfo : public QDialog {
    Q_OBJECT
public:
    explicit QtPowerInfo(QWidget* parent = nullptr);
    ~QtPowerInfo() override;

public slots:
    // bat: the remaining capacity in percent as decimal text.
    void slotNewPowerInfo(bool isCharging, QString bat);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QLabel* m_pTitleLab;
    QLabel* m_pChargingStatus;
    QProgressBar* m_pBatBar;
    QLabel* m_pBatStatus;
    QtCustomButton* m_pCloseButton;
};
