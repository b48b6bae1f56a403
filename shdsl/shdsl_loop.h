// The two loop windows (STU-C and STU-R). These first versions are framed,
// titled white pages; their contents come with the loop test pages.
#pragma once

#include "titledpage.h"

class CSHDSL_Loop_STUC : public CTitledPage {
    Q_OBJECT
public:
    explicit CSHDSL_Loop_STUC(QWidget* parent);
};

class CSHDSL_Loop_STUR : public CTitledPage {
    Q_OBJECT
public:
    explicit CSHDSL_Loop_STUR(QWidget* parent);
};
