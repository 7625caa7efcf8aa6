#pragma once

#include <vector>

/** The transform's tables and work arrays as the kernels in RealFft.cpp see them. */
struct RealFftArrays;

/** Double-precision radix-2 FFT of a real signal of fixed power-of-two length N.
    The N real samples are packed into N/2 complex values (even samples real, odd imaginary),
    transformed in place and split into the N/2 + 1 bins of the real spectrum.
    All tables are built in the constructor; the transforms allocate nothing.
    One instance is used by one thread at a time (its work arrays are mutable).
    Any other length is refused: the instance is then empty (size 0) and its transforms write nothing. */
class RealFft
{
public:
    /** Builds the tables for a power-of-two size of at least 2; any other size gives an empty instance. */
    explicit RealFft (int size);

    /** Unscaled DFT of N real samples into halfSize + 1 bins (real and imaginary parts). */
    void forwardReal (const double* input, double* outRe, double* outIm) noexcept;

    /** Exact inverse of forwardReal: halfSize + 1 bins into N real samples. */
    void inverseReal (const double* inRe, const double* inIm, double* output) noexcept;

    int getSize() const noexcept { return size; }
    int getHalfSize() const noexcept { return halfSize; }

private:
    friend struct RealFftTestAccess;

    /** In-place complex FFT of length halfSize on re/im, which hold their input in bit-reversed order.
        direction -1 is the forward transform, +1 the unscaled inverse. The tests check the core with it. */
    void transform (double direction) noexcept;

    RealFftArrays arrays() noexcept;

    int size;
    int halfSize;
    std::vector<int> bitReverse;
    std::vector<double> stageCos;
    std::vector<double> stageSin;
    std::vector<double> cosTable;
    std::vector<double> sinTable;
    std::vector<double> re;
    std::vector<double> im;
};
