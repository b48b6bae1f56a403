/*
 * Lets the user edit the continuity-check setting and hands changes to the engine. A changed row
 * leads to onTxChanged(), which reads all rows through updateParm(), compares the result with
 * f_ccm and posts it if it differs. Once the queue accepts it, the setting becomes the new f_ccm
 * and is saved as a profile. f_ccm is a global that ccm_setup_set() can also change, so it, not
 * the previous content of the rows, decides what counts as a change.
 */
#include "ccm_setup.h"

#include <QDebug>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>
#include <iterator>

#include "cparmcombobox.h"
#include "cparmlabel.h"
#include "cparmlineedit.h"
#include "oam_frame.h"
#include "page_console.h"
#include "retrain_profiles.h"
#include "xmlprofile.h"

namespace {

// These values must match the initial items of the rows in initialize(). If one differed, the
// first change to another row would post that difference as well.
constexpr EFM_OAM_CCM DefaultCcm = {0, 10000, 2, 2900, 5};

// Transmit intervals by the index of the "Transmit Interval" row.
constexpr int Intervals[] = {10000, 1000, 100};

using shdslpage::say;

// The items run from 0 to 7, the range of a 3-bit field, so an item's index equals its number and
// updateParm() can store the index directly.
QStringList levelItems()
{
    QStringList items;
    for (int i = 0; i <= 7; ++i)
        items << CCCM_Setup::tr(QByteArray::number(i).constData());
    return items;
}

}  // namespace

EFM_OAM_CCM f_ccm = DefaultCcm;

void ccm_setup_set(EFM_OAM_CCM* p)
{
    if (!p)
        return;
    // Copied field by field, so a field added to the record needs a line here too. The rows keep
    // their old values; the next row change is compared with the setting copied here.
    f_ccm.bCCM_Tx = p->bCCM_Tx;
    f_ccm.iInverval = p->iInverval;
    f_ccm.iMDLevel = p->iMDLevel;
    f_ccm.vlanID = p->vlanID;
    f_ccm.vlanPrio = p->vlanPrio;
}

CCCM_Setup::CCCM_Setup(QWidget* parent)
    : CEthWidget(parent)
{
    // Set back to the defaults because the rows about to be built show them too; a value left from
    // an earlier page would make unchanged rows look changed.
    f_ccm = DefaultCcm;
    m_pXMLSave.reset(new storage::CXmlProfileSave());
    oampage::frameTabPage(this);
    initialize();
}

// Defined here, where xmlprofile.h makes CXmlProfileSave a complete type; the header only declares
// it, and unique_ptr cannot delete an incomplete type.
CCCM_Setup::~CCCM_Setup() = default;

bool CCCM_Setup::initialize()
{
    m_pMainLayout = oampage::addRowPanel(this);
    QWidget* panel = m_pMainLayout->parentWidget();
    using oampage::RowWidth;

    // Each row is connected once its initial item is set, so building the
    // page posts nothing.
    m_pComboTx = new CParmComboBox(tr("CCM Transmit"), {tr("Disable"), tr("Enable")}, tr("Disable"), panel);
    m_pComboTx->setWidth(RowWidth, Proportion1v3);
    connect(m_pComboTx, &CParmComboBox::currentIndexChanged, this, &CCCM_Setup::onTxChanged);

    m_pComboTime = new CParmComboBox(tr("Transmit Interval"), {tr("10 seconds"), tr("1 second"), tr("100 ms")},
                                     tr("10 seconds"), panel);
    m_pComboTime->setWidth(RowWidth, Proportion1v3);
    connect(m_pComboTime, &CParmComboBox::currentIndexChanged, this, &CCCM_Setup::onTxChanged);

    m_pComboMD = new CParmComboBox(tr("MD Level"), levelItems(), tr("2"), panel);
    m_pComboMD->setWidth(RowWidth, Proportion1v3);
    connect(m_pComboMD, &CParmComboBox::currentIndexChanged, this, &CCCM_Setup::onTxChanged);

    m_pEditVlanID = new CParmLineEdit(tr("VLAN ID"), tr("2900"), panel);
    m_pEditVlanID->setWidth(RowWidth, Proportion1v3);
    m_pEditVlanID->setSKPType(CKeyPadFactory::NumKeyPad);
    m_pEditVlanID->setRange(2, 4094);
    oampage::keypadOnly(m_pEditVlanID->lineEdit());
    connect(m_pEditVlanID, &CParmLineEdit::textChanged, this, &CCCM_Setup::onIdChanged);

    m_pComboVlanPrio = new CParmComboBox(tr("VLAN Priority"), levelItems(), tr("5"), panel);
    m_pComboVlanPrio->setWidth(RowWidth, Proportion1v3);
    connect(m_pComboVlanPrio, &CParmComboBox::currentIndexChanged, this, &CCCM_Setup::onTxChanged);

    // The engine reads its address once, at its start; one it could not read
    // stays unknown.
    unsigned char mac[6] = {};
    QString macText = tr("N/A");
    // Only a return of 1 counts as an address. Each byte prints as two hex digits, so 10 becomes
    // "0A"; as the bytes are unsigned, 255 becomes "FF" without sign extension.
    if (shdsl_get_ccm_mac(mac) == 1)
        macText = QString::asprintf("%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    m_pLaMac = new CParmLabel(tr("MAC Source"), macText, panel);
    m_pLaMac->setWidth(RowWidth, Proportion1v3);
    m_pLaMac->setBackgroundColor(QColor(Qt::gray), FieldValue);

    oampage::addRows(m_pMainLayout,
                     {m_pComboTx, m_pComboTime, m_pComboMD, m_pEditVlanID, m_pComboVlanPrio, m_pLaMac});
    return true;
}

void CCCM_Setup::updateParm(void* pParm, size_t len)
{
    if (!pParm)
        return;
    if (len < sizeof(EFM_OAM_CCM)) {
        say("CCCM_Setup::updateParm: %zu bytes given, the setting needs %zu; nothing written\n", len,
            sizeof(EFM_OAM_CCM));
        return;
    }
    auto index = [](const char* member, const CParmComboBox* row) {
        qDebug().noquote().nospace() << member << ": index " << row->currentIndex() << " Name: "
                                     << row->currentText();
        return row->currentIndex();
    };
    EFM_OAM_CCM ccm;
    ccm.bCCM_Tx = index("m_pComboTx", m_pComboTx);
    const int interval = index("m_pComboTime", m_pComboTime);
    // Turns the row's index into milliseconds, so index 1, "1 second", gives 1000. An index
    // outside the table gives 10000, the default.
    ccm.iInverval = interval >= 0 && interval < int(std::size(Intervals)) ? Intervals[interval] : 10000;
    ccm.iMDLevel = index("m_pComboMD", m_pComboMD);
    ccm.vlanID = oampage::typedNumber(m_pEditVlanID->text());
    say("vlanid: %d\n", ccm.vlanID);
    ccm.vlanPrio = index("m_pComboVlanPrio", m_pComboVlanPrio);
    std::memcpy(pParm, &ccm, sizeof ccm);
}

void CCCM_Setup::onTxChanged(int)
{
    EFM_OAM_CCM ccm;
    std::memset(&ccm, 0, sizeof ccm);
    updateParm(&ccm, sizeof ccm);
    // The comparison covers each byte of the record, so a field added to EFM_OAM_CCM must also be
    // set in updateParm(), or its undefined content could pass for a change.
    if (std::memcmp(&ccm, &f_ccm, sizeof ccm) == 0) {
        say("!!!!! NoChange.\n");
        return;
    }
    say("!!!!! Changed.\n");
    // f_ccm and the profile follow only a setting the engine's queue took, so
    // that after a refused post the next change posts the whole new setting.
    const int ret = shdsl_queue_command(SHDSL_COMMAND_CCM, &ccm, int(sizeof ccm));
    if (ret != 0) {
        say("CCCM_Setup: the CCM setting was not posted (ret=%d); kept for the next change\n", ret);
        return;
    }
    // Must come before saveProfile(), which writes f_ccm and not the rows.
    f_ccm = ccm;
    saveProfile();
}

void CCCM_Setup::onIdChanged(const QString&)
{
    // The argument is ignored there, since all rows are read again, so any number will do.
    onTxChanged(0);
}

void CCCM_Setup::slotResult() {}

bool CCCM_Setup::saveProfile()
{
    const QString path = QLatin1String(retrainprofiles::ProfileDir) + QLatin1Char('/') +
                         QLatin1String(retrainprofiles::CcmProfileName) + QLatin1String(".xml");
    return m_pXMLSave->SaveConfigData(path, QLatin1String(retrainprofiles::CcmRootText),
                                      retrainprofiles::ccmToItems(f_ccm), true);
}
