// The saved-files ("Saved") page: the files of four directories of the
// module's file tree, one tab each (Profile, Results, Reports, Records), ten
// to a page, newest first. The user copies a file under a new name within its
// directory, deletes one file or all files of the tab, or exports one file
// to the USB stick.
//
// Copies and deletes act only on paths directly in the tab's directory;
// copies and exports replace a link at the target instead of writing
// through it; an export goes only to the stick's mount point.
#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QDialog;
class QDir;
class QLabel;
class QTabWidget;
class QTableWidget;
class QtCustomButton;

struct _FileInfo {
    QString name;  // without directory
    QString date;  // last modification, Qt's text date form
    qint64 size = 0;
};

class QtSavedFilesWid : public QWidget {
    Q_OBJECT
public:
    explicit QtSavedFilesWid(QWidget* parent = nullptr);
    ~QtSavedFilesWid() override;

    void refreshPageLab(int current, int count);
    void get_all_files_in_dir(const QDir& directory);
    bool IsFileSelected();
    void ShowWarning();
    void insertSetupFilesList(QString name, QString date, qint64 size);
    void insertResultFilesList(QString name, QString date, qint64 size);

    // The unit path of a tab's directory, without a trailing "/".
    static QString tabDirectory(int tab);
    // The USB stick's mount point (unit path).
    static const char kStickDir[];  // "/home/root/usbd"
    // Whether a name entered for a copy is a plain file name.
    static bool plainFileName(const QString& name);

    // Test hook for the copy's name prompt: while set it answers instead of
    // the dialog (false: cancelled).
    using ScriptedName = std::function<bool(QString* name)>;
    static void setScriptedName(ScriptedName answer);

    // What tests look at.
    QTabWidget* tabs() const { return m_pTabWid; }
    QTableWidget* currentTable() const;
    const QList<_FileInfo>& currentList() const;
    unsigned currentPage() const { return m_iCurPage; }
    unsigned pageCount() const { return m_iMaxPage; }
    QString pageLine() const;
    QDialog* lastBox() const { return warn_dlg; }

signals:
    void quit();

public slots:
    void slotTabChanged();
    void slotRefreshTable();
    void slotDecreaseBtn();
    void slotIncreaseBtn();
    void slotCopyBtn();
    void slotDeleteBtn();
    void slotExportBtn();
    void slotDeleteSingleFiles();
    void slotDeleteAllFiles();

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QList<_FileInfo>& listOf(int tab);
    // The list index of the current row, or -1 when the row shows no file.
    int selectedIndex() const;
    // The unit path of a file of the current tab.
    QString pathOf(const QString& name) const;
    // A path to act on, when it lies directly in the tab's directory.
    static bool directlyIn(const QString& path, const QString& dir);
    void showError(const QString& text);
    // The non-modal box of the page (delete question, export failure).
    QDialog* newBox(const QString& title, const QString& text, const QRect& label, const QSize& size);
    QDialog* boxOf(QObject* sender) const;

    QTableWidget* m_pSetupFilesTab;
    QTableWidget* m_pResultFilesTab;
    QTableWidget* m_pReportFilesTab;
    QTableWidget* m_pRecordFilesTab;
    QTabWidget* m_pTabWid;
    QtCustomButton* m_pCopyBtn;
    QtCustomButton* m_pDeleteBtn;
    QtCustomButton* m_pExportBtn;
    QtCustomButton* m_pDecreaseBtn;
    QtCustomButton* m_pIncreaseBtn;
    QLabel* m_pPageInfoLab;
    QDialog* warn_dlg = nullptr;
    QList<_FileInfo> m_SetupFilesList;
    QList<_FileInfo> m_ResultFilesList;
    QList<_FileInfo> m_ReportFilesList;
    QList<_FileInfo> m_RecordFilesList;
    unsigned int m_iCurPage = 1;
    unsigned int m_iMaxPage = 1;
};
