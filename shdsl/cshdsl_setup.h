// The "Setup" tab of the SHDSL page: modem type, pairs, transport mode, rate,
// annex and test mode of the next test, kept consistent with one another; the
// retrain profiles (the "Profile" row and the XML files behind it); the
// engine start with the last configuration; the report's setup section.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdio>
#include <memory>

#include "ethwidget.h"
#include "shdsl_ui_interface.h"

class CParmComboBox;
class CParmLa5;
class QVBoxLayout;

namespace storage {
class CXmlProfileSave;
class CXmlProfileLoad;
}  // namespace storage

class CSHDSL_Setup : public CEthWidget {
    Q_OBJECT

public:
    explicit CSHDSL_Setup(QWidget* parent = nullptr);
    // Saves the current profile.
    ~CSHDSL_Setup() override;

    bool initialize() override;
    // Fills the stModemConfig at pParm from the rows. Nothing without a
    // buffer (the refresh a tab change makes), nor for one shorter than the
    // record (with a line on standard output).
    void updateParm(void* pParm, size_t len) override;

    // Sets the rows from a configuration; a field out of range is applied as
    // its default. ATM-IMA ECI sets cfg.rateMode to adaptive.
    void applyProfile(stModemConfig& cfg);
    // The default configuration on the rows, "Default" in the profile row.
    void reset();
    // Shows (0) or hides (1) the "Line/Data Rate" row.
    void HideRate(int bHide);

    // Reads the profile directory into the profile row; -1 (after creating
    // the directory) when it cannot be read.
    int initProfile();
    // Saves the rows as the current profile; with bNeedNewName the user names
    // it first. False only when the user cancelled the name.
    bool saveProfile(bool bNeedNewName);
    // cfg = the profile of that file name (without ".xml"), in range, and
    // true; false (cfg zeroed, the reason logged) when it cannot be loaded.
    bool loadProfile(const QByteArray& name, stModemConfig& cfg);
    // The file-name keypad titled `title` and prefilled with `text`.
    QString getKeyboard(const QString& title, const QString& text);
    // The file name (without ".xml") of a profile name as shown.
    QString GetProfilePath(QString& name);
    // Writes the report's "SHDSL Test Setup" section for the configuration.
    void saveResult(FILE* pfOutput, int font_size, stModemConfig& cfg);

    // The rows, for the main window's tests and the page's own.
    CParmComboBox* profileRow() const { return m_pComboProfile; }
    CParmComboBox* modemTypeRow() const { return m_pComboModemType; }
    CParmComboBox* pairsRow() const { return m_pComboNumOfPairs; }
    CParmComboBox* modeRow() const { return m_pComboATMorEFM; }
    CParmComboBox* rateModeRow() const { return m_pComboRateMode; }
    CParmComboBox* lineRateRow() const { return m_pComboLineDataRate; }
    CParmComboBox* annexRow() const { return m_pComboAnnexType; }
    CParmComboBox* testModeRow() const { return m_pComboTestMode; }
    CParmLa5* pinsRow() const { return m_pL3; }
    QVBoxLayout* rowLayout() const { return m_pMainLayout; }
    bool isRateHidden() const { return m_bHideRate != 0; }
    QString currentName() const { return m_CurrentName; }
    QString currentFile() const { return m_CurrentFile; }
    QStringList profiles() const { return m_profile; }

public slots:
    void onModemTypeSelChanged(int i);
    void onNumOfPairsChanged(int i);
    void onATMorEFMChanged(int i);
    void onRateModeChanged(int i);
    void onLineDataRateChanged(int i);
    void onAnnexTypeChanged(int i);
    void onTestModeChanged(int i);
    void onProfileIndexChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    stModemConfig readRows() const;
    void setModeListForRows();
    void applyModeRules(int modeIndex);
    QString getKeyboard(const QString& title, const QString& text, bool* accepted);
    // The profile file of a file name as a unit path; empty (with a line)
    // when the name cannot be one.
    QString profileFile(const QString& fileName) const;
    void deleteCurrentFile();
    void writeLastSelection();
    void readCcmProfile();

    CParmComboBox* m_pComboProfile = nullptr;
    CParmComboBox* m_pComboModemType = nullptr;
    CParmComboBox* m_pComboNumOfPairs = nullptr;
    CParmComboBox* m_pComboATMorEFM = nullptr;
    CParmComboBox* m_pComboRateMode = nullptr;
    CParmComboBox* m_pComboLineDataRate = nullptr;
    CParmComboBox* m_pComboAnnexType = nullptr;
    CParmComboBox* m_pComboTestMode = nullptr;
    QVBoxLayout* m_pMainLayout = nullptr;
    CParmLa5* m_pL3 = nullptr;
    CParmComboBox* m_pComboLoop = nullptr;
    CParmComboBox* m_pComboScram = nullptr;
    QStringList m_profile;
    QString m_CurrentName;
    QString m_CurrentFile;
    std::unique_ptr<storage::CXmlProfileSave> m_pXMLSave;
    std::unique_ptr<storage::CXmlProfileLoad> m_pXMLLoad;
    int m_bHideRate = 0;

    CEthWidget* m_pRowHolder = nullptr;
    // The profile row's index before the running action (reselected when
    // "Save as..." is cancelled).
    int m_prevProfileIndex = 3;
};
