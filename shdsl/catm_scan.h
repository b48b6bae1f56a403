// A scan tab of the ATM OAM page: a header "Number" / "VPI" / "VCI" and five
// numbered rows. Nothing feeds the rows and the ATM OAM page does not create
// it.
#pragma once

#include <cstddef>

#include "ethwidget.h"

class CParmLa5;
class QVBoxLayout;

class CATM_Scan : public CEthWidget {
    Q_OBJECT

public:
    explicit CATM_Scan(QWidget* parent = nullptr);

    bool initialize() override;
    void updateParm(void* pParm, size_t len) override;

    CParmLa5* headerRow() const { return m_pL1; }
    CParmLa5* row(int i) const { return i >= 0 && i < 5 ? m_pL2[i] : nullptr; }

public slots:
    void onTypeSelChanged(int);
    void slotResult();

private:
    QVBoxLayout* m_pMainLayout = nullptr;
    CParmLa5* m_pL1 = nullptr;
    CParmLa5* m_pL2[5] = {};
};
