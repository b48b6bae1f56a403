// The module information ("About") page: the maker's support contacts, the
// module's serial number and the installed version of its software package,
// all read once when the page is built.
#pragma once

#include <QWidget>

class QLabel;

class QtModuleInfoWid : public QWidget {
    Q_OBJECT
public:
    explicit QtModuleInfoWid(QWidget* parent = nullptr);
    ~QtModuleInfoWid() override;

    // The support contacts shown (deployment settings).
    static QString supportAddress();
    static QString supportTelephone();

private:
    QLabel* m_pSupport;
    QLabel* m_pURL;
    QLabel* m_pSrvNum;
    QLabel* m_pTel;
    QLabel* m_pSerial = nullptr;
    QLabel* m_pVersion = nullptr;
};
