/*
 * Supplies the loopback base window with its picture, position numbers and the texts "Loop STU-R"
 * and "SUCCESS".
 */
#include "cshdsl_stur.h"

namespace {
const CSHDSL_LoopWindow::Look SturLook = {
    "CSHDSL_Loop_STUR", ":image/STUCandSTUR.png", 455, 73,
    QT_TRANSLATE_NOOP("CSHDSL_Loop_STUR", "Loop STU-R"), QT_TRANSLATE_NOOP("CSHDSL_Loop_STUR", "SUCCESS"),
};
}

CSHDSL_Loop_STUR::CSHDSL_Loop_STUR(QWidget* parent)
    : CSHDSL_LoopWindow(parent, SturLook)
{
}
