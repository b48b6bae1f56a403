// The column of action buttons on the right of the main window, and the
// key-event channel that reports some presses to the chassis.
#pragma once

#include <QWidget>

class QSignalMapper;
class QTcpSocket;
class QtCustomButton;

enum _Current_Mode {
    eCurrent_Init = 0,
    eCurrent_Normal = 1,
    eCurrent_Loopback = 2,
    eCurrent_ATM = 3,
};

class QtMainFrameRight : public QWidget {
    Q_OBJECT
public:
    // parent is the main window: the column takes the TCP socket among its
    // direct children, so the main window creates the socket first.
    explicit QtMainFrameRight(QWidget* parent);
    ~QtMainFrameRight() override;

    // Show or hide the "ATM" button, or the "IP Tools" and "EFM OAM" pair, at
    // once when the flag changes; no relayout.
    void showATMButton(int bShow);
    void showEFMButton(int bShow);

    _Current_Mode mode() const { return m_mode; }

    // The key-event channel message of an object name, empty when the name is
    // in no row of the key table.
    static QByteArray keyMessage(const QString& objectName);

    // The main window's connection to the chassis; written, never read.
    QTcpSocket* tcp_sock;

signals:
    void sigRetrain();
    void sigReset();
    void sigLoopback();
    void sigATM();
    void sigEFM();
    void sigCCM();
    void sigATMTx();
    void sigLoopSTUC();
    void sigLoopSTUR();
    void sigLoopdown();

public slots:
    void slotLoopbackBtn();
    void slotKeypadClicked(QWidget* w);
    void slotEnginReady();
    void slotAtm();
    void slotNormal();

private:
    void adjustDisplayGeometry();
    void place(QtCustomButton* button, int y, bool visible);

    _Current_Mode m_mode;
    int m_bShowAtmBtn;
    int m_bShowEFMBtn;
    QtCustomButton* m_pBtnRetrain;
    QtCustomButton* m_pBtnReset;
    QtCustomButton* m_pBtnInit;
    QtCustomButton* m_pBtnLoopback;
    QtCustomButton* m_pBtnATM;
    QtCustomButton* m_pBtnEFM;
    QtCustomButton* m_pBtnCCM;
    QtCustomButton* m_pBtnLoopSTU_C;
    QtCustomButton* m_pBtnLoopSTU_R;
    QtCustomButton* m_pBtnLoopDown;
    QtCustomButton* m_pBtnAtmStart;
    QSignalMapper* m_pSigMapper;
};
