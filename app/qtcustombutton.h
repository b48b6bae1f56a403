// The push button of the whole GUI: it draws itself from rectangular cut-outs
// of sprite sheets, chosen by its own three-valued state, with one text on top.
// Everything it draws comes from a QtCustomButtonStyle that the button owns.
#pragma once

#include <QFont>
#include <QList>
#include <QMap>
#include <QPushButton>
#include <QString>

class QtCustomButtonStyle;

class QtCustomButton : public QPushButton {
    Q_OBJECT
public:
    // normal: idle; focused: held down; pushed: released, until the pointer leaves.
    enum _BtnState { normal = 0, pushed = 1, focused = 2 };

    // Takes ownership of style (null allowed).
    QtCustomButton(QWidget* parent, QtCustomButtonStyle* style);
    ~QtCustomButton() override;

    // Destroys the style held so far (unless it is the same object) and takes
    // ownership of the new one; schedules a repaint.
    void setButtonStyle(QtCustomButtonStyle* style);
    // The owned style; ownership stays with the button.
    QtCustomButtonStyle* getButtonStyle() { return m_style; }

    _BtnState state() const { return m_state; }

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void enterEvent(QEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    QtCustomButtonStyle* m_style;
    _BtnState m_state;
    QString m_maskKey;  // the cut-out whose shape is the widget mask now
};

// One cut-out of a sprite sheet.
typedef struct _BtnIcon {
    QString filePath;           // e.g. ":image/TB_HOME_3states.png"
    int x = 0, y = 0, w = 0, h = 0;  // source rectangle in the image
    bool bDefaultLocation = true;    // draw at the button's top-left corner
    int drawX = 0, drawY = 0;        // else draw here
} BtnIcon_t;

typedef QList<BtnIcon_t> BtnIconList;

// The button's one text, the same in every state.
typedef struct _Btntext {
    QString text;
    QFont font;
    int x = 0, y = 0;                    // start of the baseline
    Qt::GlobalColor color = Qt::black;
    int bUsingColor = 0;                 // non-zero: draw in color
} Btntext_t;

class QtCustomButtonStyle {
public:
    QtCustomButtonStyle();

    // Appends one cut-out to that state's list.
    void setBtnIcon(QtCustomButton::_BtnState state, BtnIcon_t icon);
    // Replaces that state's list.
    void setBtnIcon(QtCustomButton::_BtnState state, BtnIconList icons);
    BtnIconList getBtnIcon(QtCustomButton::_BtnState state) const;
    void clearBtnIcon();

    void setBtnText(Btntext_t text);
    // Empties the text and its position; font and colour stay.
    void clearBtnText();
    // The style's own record, for changes in place.
    Btntext_t* getBtnText() { return &m_textInfo; }

    // A new style, owned by the caller, with copies of the cut-outs, the text
    // and the mask flag.
    QtCustomButtonStyle* clone() const;

    QMap<QtCustomButton::_BtnState, BtnIconList> m_map;
    // When set, every cut-out drawn also becomes the button's widget mask.
    bool m_bSetMask;

protected:
    Btntext_t m_textInfo;
};
