// The "OAM Tx" tab of the ATM OAM page: the cell type, up to five VPI/VCI
// pairs, and the outcome of each pair's loopback.
#pragma once

#include <cstddef>

#include "ethwidget.h"

class CParmComboBox;
class CParmLE5;
class CParmLa5;
class QVBoxLayout;

class CATM_Setup : public CEthWidget {
    Q_OBJECT

public:
    explicit CATM_Setup(QWidget* parent = nullptr);

    bool initialize() override;
    // Writes the 64-byte SHDSL_ATM_OAM_TX at pParm from the rows and blanks
    // the five result cells. An entry is valid only with both its VPI and its
    // VCI filled. Nothing without a buffer (the refresh of a tab change); a
    // buffer shorter than the record gets nothing but a line on standard
    // output, and the result cells stay.
    void updateParm(void* pParm, size_t len) override;

    CParmComboBox* typeRow() const { return m_pComboType; }
    CParmLE5* vpiRow() const { return m_pE1; }
    CParmLE5* vciRow() const { return m_pE2; }
    CParmLa5* resultRow() const { return m_pE3; }
    QVBoxLayout* rowLayout() const { return m_pMainLayout; }

public slots:
    void onTypeSelChanged(int);
    // The outcome of each entry of the store's last ATM OAM result.
    void slotResult();

private:
    void fitResultFont();

    CParmComboBox* m_pComboType = nullptr;
    QVBoxLayout* m_pMainLayout = nullptr;
    CParmLE5* m_pE1 = nullptr;
    CParmLE5* m_pE2 = nullptr;
    CParmLa5* m_pE3 = nullptr;
};
