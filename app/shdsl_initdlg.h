// The modal "Initializing" dialog shown while the engine loads its FPGA image
// and chip firmware. It shows the engine's system errors and, for the two
// download failures, asks the engine to retry.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QProgressBar;

class CShdslInitDlg : public QDialog {
    Q_OBJECT
public:
    explicit CShdslInitDlg(QWidget* parent = nullptr);
    ~CShdslInitDlg() override;

    // The message of a system error code, and whether the engine is asked to
    // retry for it (codes 1 and 3).
    static QString errorText(int code);
    static bool retriesOn(int code);

    QString infoText() const;
    // Back to "Please wait ..." (a new start-up while the dialog is open).
    void resetInfo();

public slots:
    void onErr(int id);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_pTitleLab;
    QLabel* m_pInfo;
    // Made for the dialog but never placed, shown or updated.
    QProgressBar* m_pBatBar;
};
