// The chassis message box: a modal box with a coloured title bar, a text and
// a row of buttons.
#pragma once

#include <QDialog>
#include <QMessageBox>
#include <functional>

class QLabel;
class QDialogButtonBox;

class CMessageBox : public QDialog {
    Q_OBJECT

public:
    explicit CMessageBox(QWidget* parent = nullptr);

    void setTextAlignment(Qt::Alignment alignment);
    Qt::Alignment textAlignment() const;
    void setTitleBackgroundColor(const QColor& color);
    QColor titleBackgroundColor() const { return m_titleColor; }
    // Thin mode: a low title bar and low buttons, for small boxes.
    void setThinMode(bool thin);
    bool isThinMode() const { return m_thin; }

    // Shows `text` under `title` with `buttons`, centred over `parent` (or the
    // screen), and returns the button chosen. Escape or closing the box gives
    // the box's Cancel, No or Ok button, whichever it has first, else NoButton.
    QMessageBox::StandardButton information(QWidget* parent, const QString& title,
                                            const QString& text,
                                            QMessageBox::StandardButtons buttons = QMessageBox::Ok);
    QString title() const;
    QString text() const;

    // Test hook: while set, information() shows nothing and returns what the
    // function answers.
    using ScriptedAnswer = std::function<QMessageBox::StandardButton(
        const QString& title, const QString& text, QMessageBox::StandardButtons buttons)>;
    static void setScriptedAnswer(ScriptedAnswer answer);

private:
    void applyLook();

    QLabel* m_title = nullptr;
    QLabel* m_text = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
    QColor m_titleColor = QColor(0, 0, 160);
    bool m_thin = false;
};
