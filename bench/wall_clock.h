// The benches' clock under Wine: seconds from the performance counter.
#pragma once
#include <windows.h>

inline double Seconds() {
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return (double)count.QuadPart / (double)frequency.QuadPart;
}
