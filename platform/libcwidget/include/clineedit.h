// The chassis line edit: a QLineEdit that opens the chassis soft keypad when
// it is touched.
#pragma once

#include <QColor>
#include <QLineEdit>

#include "ckeypadfactory.h"

class CLineEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit CLineEdit(QWidget* parent = nullptr);

    // Whether a touch opens the keypad (default true). With it off the field
    // is a plain line edit, and the input method's keyboard opens instead.
    void setSKPActive(bool on) { m_skpActive = on; }
    bool isSKPActive() const { return m_skpActive; }
    void setSKPType(CKeyPadFactory::KeyPadType type) { m_skpType = type; }
    CKeyPadFactory::KeyPadType skpType() const { return m_skpType; }
    // Hands the keypad these bounds from now on.
    void setRange(int min, int max);
    bool isRangeEnabled() const { return m_rangeEnabled; }
    int rangeMin() const { return m_min; }
    int rangeMax() const { return m_max; }
    // Title of the keypad.
    void setTitle(const QString& title) { m_title = title; }
    QString title() const { return m_title; }
    // Sets the font with the style sheet lifted for the moment, so that the
    // style sheet cannot override it; the style sheet is then put back.
    void setFont(const QFont& font);
    void setTextColor(const QColor& color);
    QColor textColor() const;
    // A one-pixel black frame (default on).
    void setBorderVisible(bool visible);
    bool isBorderVisible() const { return m_borderVisible; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_skpActive = true;
    CKeyPadFactory::KeyPadType m_skpType = CKeyPadFactory::GenKeyPad;
    bool m_rangeEnabled = false;
    int m_min = 0;
    int m_max = 0;
    QString m_title;
    bool m_borderVisible = true;
};
