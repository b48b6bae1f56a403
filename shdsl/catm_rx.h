// The "OAM Rx" tab of the ATM OAM page: how many F4 and F5 OAM cells the
// engine received.
#pragma once

#include <cstddef>

#include "ethwidget.h"

class CParmLabel;
class QVBoxLayout;

class CATM_Rx : public CEthWidget {
    Q_OBJECT

public:
    explicit CATM_Rx(QWidget* parent = nullptr);

    bool initialize() override;
    void updateParm(void* pParm, size_t len) override;

    CParmLabel* f4Row() const { return m_pL1; }
    CParmLabel* f5Row() const { return m_pL2; }

public slots:
    void onTypeSelChanged(int);
    // The F4 and F5 counts of the store's last ATM OAM result.
    void slotResult();

private:
    QVBoxLayout* m_pMainLayout = nullptr;
    CParmLabel* m_pL1 = nullptr;
    CParmLabel* m_pL2 = nullptr;
};
