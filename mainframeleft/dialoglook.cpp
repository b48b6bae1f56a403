#include "dialoglook.h"

#include "qtcustombutton.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

QLabel* dialogTitleLabel(const QString& text)
{
    QLabel* label = new QLabel(text);
    QFont font = label->font();
    font.setPointSize(20);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("background-color: #7CFC00;"));
    label->setFixedHeight(30);
    return label;
}

QLabel* dialogBodyLabel(const QString& text)
{
    QLabel* label = new QLabel(text);
    QFont font = label->font();
    font.setPointSize(13);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: blue;"));
    return label;
}

QtCustomButton* dialogCloseButton(QDialog* dialog)
{
    auto* style = new QtCustomButtonStyle;
    auto cut = [&](QtCustomButton::_BtnState st, int x, int w) {
        BtnIcon_t icon;
        icon.filePath = QStringLiteral(":image/right-column-icon.png");
        icon.x = x;
        icon.y = 213;
        icon.w = w;
        icon.h = 241;
        style->setBtnIcon(st, icon);
    };
    cut(QtCustomButton::normal, 1, 111);
    cut(QtCustomButton::pushed, 221, 329);
    cut(QtCustomButton::focused, 111, 219);
    Btntext_t text;
    text.text = QStringLiteral("Close");
    text.font.setBold(true);
    text.font.setPointSize(10);
    text.x = 35;
    text.y = 20;
    text.color = Qt::white;
    text.bUsingColor = 1;
    style->setBtnText(text);
    style->m_bSetMask = true;

    QtCustomButton* button = new QtCustomButton(nullptr, style);
    button->setObjectName(QStringLiteral("Close"));
    button->setFlat(true);
    button->setFixedSize(110, 30);
    QObject::connect(button, SIGNAL(clicked()), dialog, SLOT(close()));
    return button;
}

QHBoxLayout* dialogButtonRow(QtCustomButton* close)
{
    auto spacer = [] {
        QWidget* w = new QWidget;
        w->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        return w;
    };
    QHBoxLayout* row = new QHBoxLayout;
    row->setContentsMargins(5, 0, 5, 5);
    row->setSizeConstraint(QLayout::SetNoConstraint);
    row->addWidget(spacer());
    row->addWidget(close);
    row->addWidget(spacer());
    return row;
}

void paintDialogBand(QWidget* dialog)
{
    QPainter p(dialog);
    p.setBrush(QBrush(Qt::lightGray, Qt::SolidPattern));
    p.setPen(QPen(QBrush(Qt::lightGray), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    p.drawRect(0, dialog->height() - 40, dialog->width(), 40);
}
