// The on-screen keyboard: a frameless, always-on-top tool dialog that edits a
// copy of the text of the widget that asked for it, and the application style
// that asks for it on every click into an editable text widget.
#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QProxyStyle>
#include <QStringList>

class QLineEdit;
class QPushButton;
class QSignalMapper;

// Every mouse click into an editable text widget requests the input panel,
// whether or not the click moved the focus.
class SKBProxyStyle : public QProxyStyle {
    Q_OBJECT
public:
    SKBProxyStyle();
    ~SKBProxyStyle() override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
};

// The 78 key captions: lower case (0..25), symbols (26..51), upper case
// (52..77), each block in the order of the letter keys. The ampersand is
// stored doubled, as push-button texts need it.
extern QStringList g_CharList;

class QtSoftKeybroad : public QDialog {
    Q_OBJECT
public:
    enum _KeybroadMode { SKBLowerMode_e = 0, SKBSymbolMode_e = 1, SKBSuperMode_e = 2 };

    // inputContext: the context that owns the keyboard (not used further).
    explicit QtSoftKeybroad(QObject* inputContext, QWidget* parent = nullptr);
    ~QtSoftKeybroad() override;

    void setTitle(const QString& title);
    // Fills the input line and selects all of it, so the first key replaces it.
    void setInputText(const QString& text);
    QString getInputText() const;
    // The widget the text goes back to; a QLineEdit lends its echo mode.
    void saveFocusWidget(QWidget* w);
    // The window to reactivate on closing; null keeps the one remembered.
    void saveOldActiveWidget(QWidget* w);

    _KeybroadMode mode() const { return m_kbMode; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private slots:
    void slotButtonClicked(QWidget* w);
    void slotSaveFocusWidget(QWidget* old, QWidget* now);
    void slotDelButtonClicked();
    void slotDelAllButtonClicked();
    void slotSpaceButtonClicked();
    void slotBackspaceButtonClicked();
    void slotEnterButtonClicked();
    void slotUpButtonClicked();
    void slotDownButtonClicked();
    void slotLeftButtonClicked();
    void slotRightButtonClicked();
    void slotShiftButton();
    void slotSymbolButton();
    void slotCloseButton();
    void slotApplyButton();
    void slotTimeout();

private:
    QPushButton* makeKey(const QString& name, const QString& text, const QRect& geometry);
    QPushButton* makeEditKey(const QString& name, const QRect& geometry, const char* slot);
    void resetKeyButton();
    void sendKey(int key);
    void closeAndRestore();
    // Password fields: what was typed never stays on screen or in memory.
    bool hidesInput() const;

    QLineEdit* m_pTitleLineEdit;
    QLineEdit* m_pInputLineEdit;
    QPointer<QWidget> m_pInputReqWidget;
    QPointer<QWidget> m_pOldActiveWidget;
    QList<QPushButton*> m_genButtonList;
    QList<QPushButton*> m_specButtonList;
    QPushButton* m_pFlashButton;
    QPushButton* m_pShiftButton;
    QPushButton* m_pSymbolButton;
    QPushButton* m_pCloseButton;
    QPushButton* m_pApplyButton;
    _KeybroadMode m_kbMode;
    QSignalMapper* m_pMapper;
};
