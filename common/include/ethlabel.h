// The chassis label preset to the look of the test pages' captions and cells:
// 9 points, black, left and vertically centred, 28 high, 1-pixel border.
#pragma once

#include "clabel.h"

class CEthLabel : public CLabel {
    Q_OBJECT

public:
    explicit CEthLabel(QWidget* parent = nullptr);
    CEthLabel(const QString& text, QWidget* parent = nullptr);

signals:
    // For users of the label to connect to; the label itself never emits it.
    void labelClicked();
};
