/*
 * Draws a bar graph from a constant table of tone runs. constructTonesData() expands the runs into
 * one entry per tone and keeps the first m_nCoorXCount of them; paintEvent() draws those entries,
 * the axes and the cursor. The zoom slots change the count and must rebuild the bars afterwards,
 * because painting reads both the count, for the axis numbers, and the list.
 */
#include "cshdsl_tones.h"

#include <QPainter>
#include <QPen>

#include "ethtablewidget.h"

namespace {

// The demonstration data: runs of tones with their bits and colour.
struct ToneRun {
    int count;
    float bits;
    Qt::GlobalColor color;
};
// The counts add up to 512, the full tone range. The first three runs end exactly at tone 255 (98
// + 30 + 128 = 256), so the zoomed data stops on a run boundary.
const ToneRun kRuns[] = {
    {98, 14, Qt::red}, {30, 0, Qt::black}, {128, 13, Qt::blue}, {128, 15, Qt::blue}, {64, 10, Qt::blue},
    {64, 7, Qt::blue},
};

const QColor kCursor(116, 0, 232);

}  // namespace

CSHDSL_Tones::CSHDSL_Tones(QWidget* parent)
    : CEthWidget(parent)
{
    setBackgroundColor(Qt::white);
    initialize();
}

bool CSHDSL_Tones::initialize()
{
    m_nCoorXCount = 512;
    m_nCoorXMinValue = 0;
    m_nZoom = 0;
    m_nCursor = 256;
    // Reads m_nCoorXCount, so it has to come after the assignments above.
    constructTonesData();

    m_pTab = new CEthTableWidget(this);
    m_pTab->setColumnCount(2);
    m_pTab->setRowCount(2);
    m_pTab->setFixedWidth(250);
    m_pTab->setGeometry(50, 280, 250, 60);
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 2; ++c) {
            m_pTab->setCellBkColor(r, c, Qt::white);
            m_pTab->setCellTextColor(r, c, Qt::black);
        }
    }
    m_pTab->setCellBkColor(1, 0, kCursor);
    m_pTab->setCellAlignment(0, 1, Qt::AlignCenter);
    m_pTab->setCellAlignment(1, 1, Qt::AlignCenter);
    // Items are numbered from 1, row by row: 1 and 2 are the top row, 3 and 4 the bottom one. The
    // cell coloured like the cursor, (1, 0), is therefore item 3.
    m_pTab->setItemText(1, tr("Tone 225"));
    m_pTab->setItemText(2, tr("970.3 kHz"));
    m_pTab->setItemText(3, tr("Bits"));
    m_pTab->setItemText(4, tr("15"));
    return true;
}

void CSHDSL_Tones::updateParm(void*, size_t) {}

void CSHDSL_Tones::constructTonesData()
{
    QList<ABITSPERTONE> all;
    for (const ToneRun& run : kRuns)
        for (int i = 0; i < run.count; ++i)
            all.append(ABITSPERTONE{run.bits, QColor(run.color)});
    m_BitsPerTone = all.mid(0, m_nCoorXCount);
}

void CSHDSL_Tones::onZoomIn()
{
    if (m_nZoom == 1)
        return;
    m_nZoom = 1;
    // Set before the rebuild, which cuts the list to this count.
    m_nCoorXCount = 256;
    constructTonesData();
    apply();
}

void CSHDSL_Tones::onZoomOut()
{
    if (m_nZoom == 0)
        return;
    m_nZoom = 0;
    m_nCoorXCount = 512;
    constructTonesData();
    apply();
}

std::array<int, 5> CSHDSL_Tones::xAxisLabels(int minValue, int count)
{
    std::array<int, 5> out;
    int tone = minValue;
    for (int k = 0; k < 5; ++k) {
        // The last step lands one past the highest tone and is pulled back. A count of 512 from 0
        // gives 0, 128, 256, 384 and 511; a count of 256 gives 0, 64, 128, 192 and 255.
        out[size_t(k)] = tone >= count ? count - 1 : tone;
        tone += count / 4;
    }
    return out;
}

void CSHDSL_Tones::paintEvent(QPaintEvent* event)
{
    CEthWidget::paintEvent(event);
    QPainter painter(this);
    const int w = X1 - X0;
    const int h = Y1 - Y0;
    // 615 pixels for 512 tones, about 1.2 pixels each; it must be a float, since an integer pitch
    // would be 1 and leave the right end empty.
    const float pitch = float(w) / 512;

    const QFont plain = painter.font();
    QFont title = plain;
    title.setBold(true);
    title.setPixelSize(18);
    painter.setFont(title);
    painter.drawText(290, 25, tr("Bits per Tones"));
    painter.setFont(plain);

    painter.setPen(QPen(Qt::black, 1, Qt::SolidLine));
    painter.drawLine(X0, Y0, X0, Y1);
    painter.drawLine(X0, Y1, X1, Y1);

    QPen grid(Qt::black, 1, Qt::CustomDashLine);
    grid.setDashPattern({5, 3, 5, 3});
    painter.setPen(grid);
    // The height is 192, so the lines are 16 pixels apart, from y 50 to 226; the x axis itself
    // closes the grid at 242.
    for (int k = 0; k < 12; ++k)
        painter.drawLine(X0, Y0 + k * (h / 12), X1, Y0 + k * (h / 12));

    // The numbers stand at their rectangles without being cut to them: the
    // rectangles are narrower than three digits of the plain font.
    painter.setPen(QPen(Qt::black));
    int label = 15;
    // Gives 15, 10, 5 and 0 at steps of 64 pixels, the last level with the x axis.
    for (int k = 0; k < 4; ++k) {
        painter.drawText(QRect(0, Y0 + k * (h / 3), 15, 20), Qt::AlignRight | Qt::AlignTop | Qt::TextDontClip,
                         QString::number(label));
        label = qMax(0, label - 15 / 3);
    }

    const std::array<int, 5> labels = xAxisLabels(m_nCoorXMinValue, m_nCoorXCount);
    for (int k = 0; k < 5; ++k) {
        const int x = k == 0 ? X0 : (w / 4) * k + X0 - 10;
        painter.drawText(QRect(x, Y1 + 5, 20, 20), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip,
                         QString::number(labels[size_t(k)]));
    }

    for (int i = 0; i < m_BitsPerTone.size(); ++i) {
        const ABITSPERTONE& bar = m_BitsPerTone[i];
        // Without this skip an empty tone would still leave a short mark just above the axis.
        if (bar.value == 0)
            continue;
        painter.setPen(QPen(bar.color, double(pitch)));
        const float x = X0 + float(i) * pitch + 1;
        // 15 bits fill the whole height and 13 bits reach about 166 of the 192 pixels. The foot
        // ends one pixel above Y1 so that the bars do not cover the axis.
        painter.drawLine(QPointF(double(x), double(Y1 - bar.value / 15 * float(h))), QPointF(double(x), Y1 - 1));
    }

    const int cx = int(float(m_nCursor) * pitch + X0);
    painter.setPen(kCursor);
    painter.setBrush(kCursor);
    painter.drawLine(cx, Y1, cx, Y0 - 10);
    painter.drawEllipse(QPoint(cx, Y0 - 10), 5, 5);
}
