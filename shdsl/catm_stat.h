// The "Statistics" tab of the ATM OAM page: cell rate (bit/s), cell count and
// dropped cells, transmit and receive.
#pragma once

#include <cstddef>

#include "ethwidget.h"

class CParmLa5;
class QVBoxLayout;

class CATM_Stat : public CEthWidget {
    Q_OBJECT

public:
    explicit CATM_Stat(QWidget* parent = nullptr);

    bool initialize() override;
    void updateParm(void* pParm, size_t len) override;

    CParmLa5* headerRow() const { return m_pL1; }
    CParmLa5* rateRow() const { return m_pL2; }
    CParmLa5* countRow() const { return m_pL3; }
    CParmLa5* droppedRow() const { return m_pL4; }

public slots:
    void onTypeSelChanged(int);
    // Rates, counts and drops of the store's last ATM OAM result.
    void slotResult();

private:
    QVBoxLayout* m_pMainLayout = nullptr;
    CParmLa5* m_pL1 = nullptr;
    CParmLa5* m_pL2 = nullptr;
    CParmLa5* m_pL3 = nullptr;
    CParmLa5* m_pL4 = nullptr;
};
