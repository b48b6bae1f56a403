// The mean time of one call of a piece of GUI work, for the paint benchmarks.
#pragma once

#include <QElapsedTimer>

namespace benchutil {

// Mean microseconds of one call of f(round) over n rounds, after five warm-up
// rounds.
template <typename F>
double meanMicros(int n, F f)
{
    for (int i = 0; i < 5; ++i)
        f(i);
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < n; ++i)
        f(i);
    return double(t.nsecsElapsed()) / n / 1000.0;
}

}  // namespace benchutil
