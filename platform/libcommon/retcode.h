// Stand-in for the chassis platform library (libcommon): the status every
// operation of it returns.
#pragma once

enum eRetCode {
    RC_SUCCESS = 0,
    RC_FAIL = 1,
};
