// The continuity-check setup page inside the CCM page: transmission on or
// off, interval, maintenance-domain level, VLAN id and priority, and the
// engine's source MAC address. Every effective change is posted to the
// engine (SHDSL_COMMAND_CCM) and, once the engine's queue took it, saved as
// the profile "ccm.xml". The page always opens with the defaults; it never
// reads "ccm.xml".
#pragma once

#include <cstddef>
#include <memory>

#include "ethwidget.h"
#include "shdsl_ui_interface.h"

class CParmComboBox;
class CParmLineEdit;
class CParmLabel;
class QVBoxLayout;

namespace storage {
class CXmlProfileSave;
}

// The setting last taken by the engine's queue ({0, 10000, 2, 2900, 5} at
// start, the engine's own default; the page's constructor sets it again).
// GUI thread only.
extern EFM_OAM_CCM f_ccm;

// Copies *p into f_ccm; posts and saves nothing, changes no row. Nothing
// for a null p.
void ccm_setup_set(EFM_OAM_CCM* p);

class CCCM_Setup : public CEthWidget {
    Q_OBJECT

public:
    explicit CCCM_Setup(QWidget* parent = nullptr);
    ~CCCM_Setup() override;

    bool initialize() override;
    // Fills the 20-byte EFM_OAM_CCM at pParm from the rows. Nothing without a
    // buffer (the refresh of a tab change); a buffer shorter than the record
    // gets nothing but a line on standard output.
    void updateParm(void* pParm, size_t len) override;
    // Writes f_ccm as "ccm.xml" in the profile directory (which the setup
    // page creates); false when the store could not write it.
    bool saveProfile();

    CParmComboBox* txRow() const { return m_pComboTx; }
    CParmComboBox* intervalRow() const { return m_pComboTime; }
    CParmComboBox* mdLevelRow() const { return m_pComboMD; }
    CParmLineEdit* vlanIdRow() const { return m_pEditVlanID; }
    CParmComboBox* vlanPrioRow() const { return m_pComboVlanPrio; }
    CParmLabel* macRow() const { return m_pLaMac; }
    QVBoxLayout* rowLayout() const { return m_pMainLayout; }

public slots:
    // A row changed: the rows' setting is posted when it differs from f_ccm.
    void onTxChanged(int);
    void onIdChanged(const QString& text);
    void slotResult();

private:
    CParmComboBox* m_pComboTx = nullptr;
    CParmComboBox* m_pComboTime = nullptr;
    CParmComboBox* m_pComboMD = nullptr;
    CParmLineEdit* m_pEditVlanID = nullptr;
    CParmComboBox* m_pComboVlanPrio = nullptr;
    CParmLabel* m_pLaMac = nullptr;
    QVBoxLayout* m_pMainLayout = nullptr;
    std::unique_ptr<storage::CXmlProfileSave> m_pXMLSave;
};
