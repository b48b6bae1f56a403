// What the two loopback information windows share: a white, frameless page
// with a picture of the loop between STU-C and STU-R and two small tables,
// "Configuration" and "Result", of fixed texts. They read nothing and post
// nothing; the main window shows and raises them.
#pragma once

#include <QString>
#include <cstddef>

#include "ethwidget.h"

class CEthTitleTable;
class QtCustomButton;

class CSHDSL_LoopWindow : public CEthWidget {
    Q_OBJECT

public:
    // What sets one window apart from the other. The texts are translated in
    // the context `context` (the window's class).
    struct Look {
        const char* context;
        const char* picture;  // a ":image/" resource
        int pictureWidth;
        int pictureHeight;
        const char* command;  // the "Result" table's two values
        const char* status;
    };

    bool initialize() override;
    void updateParm(void* pParm, size_t len) override;

    const Look& look() const { return m_look; }
    // Where the picture's top left corner goes.
    static constexpr int PictureX = 110;
    static constexpr int PictureY = 90;

    CEthTitleTable* m_pTabNearEnd = nullptr;
    CEthTitleTable* m_pTabFarEnd = nullptr;
    // The windows create no buttons.
    QtCustomButton* m_pPair1Btn = nullptr;
    QtCustomButton* m_pPair2Btn = nullptr;
    QtCustomButton* m_pPair3Btn = nullptr;
    QtCustomButton* m_pPair4Btn = nullptr;

protected:
    CSHDSL_LoopWindow(QWidget* parent, const Look& look);

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QString text(const char* source) const;
    CEthTitleTable* addTable(const char* title, const QRect& geometry, const char* name1, const char* name3,
                             const char* value2, const char* value4);

    Look m_look;
};
