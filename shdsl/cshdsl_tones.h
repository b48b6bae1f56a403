// A bits-per-tone bar graph: one bar per tone, its height the bits loaded on
// the tone (0 to 15), with a purple cursor on one tone and a small table of
// the cursor tone's number, frequency and bits. It shows fixed demonstration
// data of its own and reads nothing from the engine; no tab creates it.
#pragma once

#include <QColor>
#include <QList>
#include <array>

#include "ethwidget.h"

class CEthTableWidget;

// One bar.
struct ABITSPERTONE {
    float value;  // bits on the tone
    QColor color;
};

class CSHDSL_Tones : public CEthWidget {
    Q_OBJECT

public:
    explicit CSHDSL_Tones(QWidget* parent = nullptr);

    bool initialize() override;
    void updateParm(void* pParm, size_t len) override;

    // Rebuilds the bars: the first m_nCoorXCount tones of the data.
    void constructTonesData();
    // The five x-axis numbers: from the first, steps of a quarter of the
    // tones, the last shown as the highest tone.
    static std::array<int, 5> xAxisLabels(int minValue, int count);

    // Tones 0 to 255 across the graph; the full 512 again.
    void onZoomIn();
    void onZoomOut();

    // The graph area in page coordinates.
    static constexpr int X0 = 20;
    static constexpr int X1 = 635;
    static constexpr int Y0 = 50;
    static constexpr int Y1 = 242;

    CEthTableWidget* m_pTab = nullptr;
    QList<ABITSPERTONE> m_BitsPerTone;
    int m_nCoorXCount = 512;
    int m_nCoorXMinValue = 0;
    int m_nZoom = 0;
    int m_nCursor = 256;

protected:
    void paintEvent(QPaintEvent* event) override;
};
