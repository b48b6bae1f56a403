// The application's input context: it answers the toolkit's request for a
// software input panel by opening the on-screen keyboard modally for the
// widget that has the focus, pre-filled with that widget's text.
//
// Qt 5 creates the platform's input context inside the QApplication
// constructor, from the plug-in named by QT_IM_MODULE; ours is linked in
// statically under the key "dslpanel". main therefore calls selectModule()
// before the QApplication exists, and attachKeyboard() once it does.
#pragma once

#include <QPointer>
#include <qpa/qplatforminputcontext.h>

class QEvent;
class QtSoftKeybroad;

class QtInputContext : public QPlatformInputContext {
    Q_OBJECT
public:
    explicit QtInputContext(QObject* parent = nullptr);
    ~QtInputContext() override;

    // Sets QT_IM_MODULE so the platform loads this context. Call before the
    // QApplication is built.
    static void selectModule();
    // Builds the one keyboard and gives it to the platform's context. When
    // the platform did not load ours, logs one line and returns null: the
    // program then runs without a keyboard.
    static QtInputContext* attachKeyboard();
    // The context the platform loaded, when it is ours.
    static QtInputContext* instance();

    // Takes ownership of the keyboard; it is deleted when the application's
    // event loop ends (the platform destroys its context after the widgets).
    void setKeyboard(QtSoftKeybroad* keyboard);
    QtSoftKeybroad* keyboard() const { return m_pSoftKBD; }

    QString identifierName() const { return QStringLiteral("QtInputContext"); }
    QString language() const { return QStringLiteral("en_US"); }
    bool isComposing() const { return false; }

    bool isValid() const override { return true; }
    void reset() override {}
    // A panel request: opens the keyboard as for event 199.
    void showInputPanel() override;
    // A close request closes nothing.
    void hideInputPanel() override {}

    // Opens the keyboard for RequestSoftwareInputPanel (199) and returns true
    // when it did; every other event gives false and is left alone.
    bool filterEvent(const QEvent* event) override;

private:
    QPointer<QtSoftKeybroad> m_pSoftKBD;
};
