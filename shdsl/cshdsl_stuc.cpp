/*
 * Supplies the loopback base window with a constant look: picture, position numbers and two "N/A"
 * texts.
 */
#include "cshdsl_stuc.h"

namespace {
const CSHDSL_LoopWindow::Look StucLook = {
    "CSHDSL_Loop_STUC", ":image/STUCtoSTUR.png", 436, 66,
    QT_TRANSLATE_NOOP("CSHDSL_Loop_STUC", "N/A"), QT_TRANSLATE_NOOP("CSHDSL_Loop_STUC", "N/A"),
};
}

CSHDSL_Loop_STUC::CSHDSL_Loop_STUC(QWidget* parent)
    : CSHDSL_LoopWindow(parent, StucLook)
{
}
