// A line edit for the touch screen: a touch opens the chassis soft keypad and
// the text comes back from it. 28 high, with its own one-pixel black frame.
#pragma once

#include <QLineEdit>
#include <climits>

#include "ckeypadfactory.h"
#include "cwidgetstyle.h"

class CEthLineEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit CEthLineEdit(QWidget* parent = nullptr);

    void setTitle(const QString& title) { m_title = title; }
    QString title() const { return m_title; }
    void setSKPActive(bool on) { bIsSKPActive = on; }
    bool isSKPActive() const { return bIsSKPActive; }
    // GenKeyPad, HexKeyPad, BinKeyPad, NumKeyPad and IPv4KeyPad are kept;
    // any other type is stored as GenKeyPad.
    void setSKPType(CKeyPadFactory::KeyPadType type);
    CKeyPadFactory::KeyPadType skpType() const { return m_SKPType; }
    // Both forms switch the range on; the keypad is given the integer bounds
    // (INT_MIN and INT_MAX until integers are set). The text bounds are kept.
    void setRange(int min, int max);
    void setRange(const QString& min, const QString& max);
    bool isRangeEnabled() const { return bIsRangeEnable; }
    int minInt() const { return m_minInt; }
    int maxInt() const { return m_maxInt; }
    QString minStr() const { return m_minStr; }
    QString maxStr() const { return m_maxStr; }
    // Sets the font with the style sheet lifted for the moment.
    void setFont(const QFont& font);
    void setAutoStyleEnabled(bool on);
    bool isAutoStyleEnabled() const { return bIsAutoStyle; }
    // With automatic styling on, the fonts of the FieldAll entries; nothing
    // else of the style is used or kept.
    void setWidgetStyle(const WidgetStyle& ws);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    bool bIsSKPActive = true;
    CKeyPadFactory::KeyPadType m_SKPType = CKeyPadFactory::GenKeyPad;
    bool bIsAutoStyle = true;
    bool bIsRangeEnable = false;
    int m_minInt = INT_MIN;
    int m_maxInt = INT_MAX;
    QString m_minStr;
    QString m_maxStr;
};
